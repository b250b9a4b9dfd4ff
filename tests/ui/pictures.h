// Pictures read back from canvases and images, and reference drawings of the now-playing panel:
// its texts drawn one by one from a table of their fonts, places and colours, to compare the
// program's drawings with, pixel for pixel.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t PanelBlack = 0x000000;
constexpr uint32_t PanelHeading = 0x876C61;
constexpr uint32_t PanelText = 0xA0867C;
constexpr uint32_t CaptionGrey = 0x484a4c;  // the title bar and its buttons at rest
constexpr uint32_t White = 0xffffff;

// Pixels read back as 0xRRGGBB, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// The pixels of a cairo image surface.
Picture SurfacePicture(cairo_surface_t* surface);
// A black image of the given size, drawn on by `draw`, read back.
Picture DrawPicture(int width, int height, const std::function<void()>& draw);

// Units to pixels as the layout defines it: value x DPI / 96, halves away from zero.
int UnitsToPixels(double dpi, int64_t units);

// One text of the panel at its place in units of the 96 DPI picture.
struct PlacedText {
  int font;
  int64_t x, y;
  std::string text;
  uint32_t colour;
};

// The heading, the labels and their colons, where the layout puts them.
std::vector<PlacedText> PanelLabels();
// The labels with these values in their rows.
std::vector<PlacedText> PanelTexts(const std::string& artist, const std::string& title,
                                   const std::string& album);
// The countdown's text in its row.
PlacedText CountdownText(const std::string& value);

// The texts drawn on black, each in its font at its place scaled to `dpi`.
Picture DrawTexts(int width, int height, double dpi, const std::vector<PlacedText>& texts);
// The places where two pictures differ, as "x, y: got 0x..., expected 0x..." for the first few,
// empty when they are the same.
std::string PictureDifferences(const Picture& got, const Picture& expected);
