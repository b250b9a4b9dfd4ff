// Platform start-up, close-down and the unit conversion.
//
// The program names its windows, controls, fonts, images and timers by small integers; the layer
// keeps a table of each kind and owns the GTK widgets, cairo surfaces and pango fonts behind them.
// Geometry is given in units of 1/96 inch; the layer turns it into device pixels with the screen's
// DPI, read once by PlatformStart (x and widths horizontally, y and heights vertically). Boxes are
// scaled by their edges, so that parts that meet in units meet in pixels at every DPI.
//
// Implemented: what the player needs of a desktop toolkit, on GTK 3 (X11 preferred).
// Left out: everything else (menu bars, keyboard focus, several windows of one kind, resizing
// frames); pop-up menus are toolkit/menu.h's.
#pragma once

#include <cstdint>

// A horizontal and a vertical DPI: how units become pixels.
struct Scale {
  double dpi_x = 96;
  double dpi_y = 96;
};
// The DPI used for the unit conversion; 96 until the toolkit started or PlatformSetDpi ran.
Scale PlatformScale();
// Replaces it (the toolkit's start and PlatformSetDpi do).
void SetPlatformScale(const Scale& scale);

// units -> pixels: value x DPI / 96, rounded to nearest, halves away from zero.
int64_t ScaleX(const Scale& scale, int64_t units);
int64_t ScaleY(const Scale& scale, int64_t units);
int64_t UnitsToPixelsX(int64_t units);  // at PlatformScale
int64_t UnitsToPixelsY(int64_t units);

// A box in pixels whose edges are the scaled edges of a box in units: its width is
// ScaleX(x + width) - ScaleX(x), so two boxes that meet in units meet in pixels. At 96 DPI it is
// the box in units.
struct PixelBox {
  int64_t x = 0, y = 0, width = 0, height = 0;
};
PixelBox ScaleBox(const Scale& scale, int64_t x, int64_t y, int64_t width, int64_t height);
// pixels -> units: value x 96 / DPI, rounded half up.
int64_t UnscaleX(const Scale& scale, int64_t pixels);
int64_t UnscaleY(const Scale& scale, int64_t pixels);
int64_t PixelsToUnitsX(int64_t pixels);  // at PlatformScale
int64_t PixelsToUnitsY(int64_t pixels);
// A font's character height in pixels for a size in points, at the vertical DPI.
int FontPixelHeight(double points);
