/*
 * Draws the expected now-playing panel into an off-screen image and names the pixels where a
 * read-back picture departs from it. The text tables hold places in 96 DPI units; DrawTexts scales
 * them through UnitsToPixels and hands its drawing to DrawPicture, which returns the pixels by way
 * of SurfacePicture. Each DrawPicture call makes and frees the same numbered image, so such calls
 * must not be nested.
 */
#include "pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "ids/ids.h"
#include "toolkit/draw.h"

namespace {

constexpr int ReferenceImage = 7;

}  // namespace

Picture SurfacePicture(cairo_surface_t* surface) {
  Picture picture;
  picture.width = cairo_image_surface_get_width(surface);
  picture.height = cairo_image_surface_get_height(surface);
  picture.pixels.reserve(static_cast<size_t>(picture.width * picture.height));
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(SurfacePixel(surface, x, y));
  return picture;
}

Picture DrawPicture(int width, int height, const std::function<void()>& draw) {
  // EXPECT rather than ASSERT: ASSERT returns without a value, which a function returning a
  // Picture does not allow. A failure here is recorded and the drawing still goes on.
  EXPECT_TRUE(CreateImage(ReferenceImage, width, height));
  EXPECT_TRUE(BeginImageDrawing(ReferenceImage));
  draw();
  EndDrawing();
  Picture picture = SurfacePicture(ImageSurface(ReferenceImage));
  FreeImage(ReferenceImage);
  return picture;
}

int UnitsToPixels(double dpi, int64_t units) {
  // Adding a half before the floor turns 5 units at 144 DPI, 7.5, into 8 pixels.
  return static_cast<int>(std::floor(static_cast<double>(units) * dpi / 96.0 + 0.5));
}

// The colon beside "Time Left" sits at 101, one unit below its label and level with CountdownText.
std::vector<PlacedText> PanelLabels() {
  return {
      {FontHeading, 15, 5, "now playing...", PanelHeading},
      {FontArtist, 15, 25, "Artist", PanelText},
      {FontArtist, 95, 25, ":", PanelText},
      {FontText, 15, 60, "Title", PanelText},
      {FontText, 95, 60, ":", PanelText},
      {FontText, 15, 80, "Album", PanelText},
      {FontText, 95, 80, ":", PanelText},
      {FontText, 15, 100, "Time Left", PanelText},
      {FontText, 95, 101, ":", PanelText},
  };
}

std::vector<PlacedText> PanelTexts(const std::string& artist, const std::string& title,
                                   const std::string& album) {
  std::vector<PlacedText> texts = PanelLabels();
  texts.push_back({FontArtist, 105, 25, artist, PanelText});
  texts.push_back({FontText, 105, 60, title, PanelText});
  texts.push_back({FontText, 105, 80, album, PanelText});
  return texts;
}

PlacedText CountdownText(const std::string& value) {
  return {FontText, 105, 101, value, PanelText};
}

Picture DrawTexts(int width, int height, double dpi, const std::vector<PlacedText>& texts) {
  return DrawPicture(width, height, [&] {
    SetTransparentText();
    for (const PlacedText& t : texts) {
      SelectFont(t.font);
      DrawText(UnitsToPixels(dpi, t.x), UnitsToPixels(dpi, t.y), t.text, t.colour);
    }
  });
}

std::string PictureDifferences(const Picture& got, const Picture& expected) {
  // Sizes come first, since the loop reads both pictures with coordinates taken from `got`.
  if (got.width != expected.width || got.height != expected.height)
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) +
           ", expected " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
  std::string differences;
  // Counts every differing pixel, though only the first five get a line: seven give five lines and
  // "(7 pixels in all)".
  int count = 0;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      if (got.At(x, y) != expected.At(x, y) && count++ < 5) {
        char line[96];
        std::snprintf(line, sizeof line, "%d, %d: got 0x%06X, expected 0x%06X\n", x, y,
                      got.At(x, y), expected.At(x, y));
        differences += line;
      }
  if (count > 5) differences += "(" + std::to_string(count) + " pixels in all)\n";
  return differences;
}
