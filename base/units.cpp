/*
 * Converts between units and device pixels. Functions taking a Scale depend on their arguments
 * alone; the others use the DPI pair held here, so their results change after SetPlatformScale.
 */
#include "base/units.h"

#include <cmath>

static double DpiX = 96;
static double DpiY = 96;

void SetPlatformScale(const Scale& scale) {
  DpiX = scale.dpi_x;
  DpiY = scale.dpi_y;
}

Scale PlatformScale() {
  return {DpiX, DpiY};
}

// At 144 DPI, 3 units make 4.5 and give 5; -3 give -5.
static int64_t ScaleAwayFromZero(int64_t value, double dpi) {
  return static_cast<int64_t>(std::llround(static_cast<double>(value) * dpi / 96.0));
}

// Halves go up for negatives too: at 192 DPI, -3 pixels make -1.5 and give -1. The DPI must not be
// zero.
static int64_t ScaleHalfUp(int64_t value, double dpi) {
  return static_cast<int64_t>(std::floor(static_cast<double>(value) * 96.0 / dpi + 0.5));
}

int64_t ScaleX(const Scale& scale, int64_t units) {
  return ScaleAwayFromZero(units, scale.dpi_x);
}
int64_t ScaleY(const Scale& scale, int64_t units) {
  return ScaleAwayFromZero(units, scale.dpi_y);
}
int64_t UnscaleX(const Scale& scale, int64_t pixels) {
  return ScaleHalfUp(pixels, scale.dpi_x);
}
int64_t UnscaleY(const Scale& scale, int64_t pixels) {
  return ScaleHalfUp(pixels, scale.dpi_y);
}

int64_t UnitsToPixelsX(int64_t units) {
  return ScaleX(PlatformScale(), units);
}
int64_t UnitsToPixelsY(int64_t units) {
  return ScaleY(PlatformScale(), units);
}
int64_t PixelsToUnitsX(int64_t pixels) {
  return UnscaleX(PlatformScale(), pixels);
}
int64_t PixelsToUnitsY(int64_t pixels) {
  return UnscaleY(PlatformScale(), pixels);
}

// At 144 DPI, x 1 and width 1 have edges 2 and 3, so the width is 1, although ScaleX(1) is 2.
PixelBox ScaleBox(const Scale& scale, int64_t x, int64_t y, int64_t width, int64_t height) {
  PixelBox box;
  box.x = ScaleX(scale, x);
  box.y = ScaleY(scale, y);
  box.width = ScaleX(scale, x + width) - box.x;
  box.height = ScaleY(scale, y + height) - box.y;
  return box;
}

// A point is 1/72 inch: 12 points at 96 DPI give 16.
int FontPixelHeight(double points) {
  return static_cast<int>(std::lround(points * DpiY / 72.0));
}
