#include "base/dpi.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// A screen that claims a resolution outside this range reports its size wrongly (projectors and
// some monitors give 0 or a few millimetres): it says nothing about the DPI.
constexpr double LowestScreenDpi = 72;
constexpr double HighestScreenDpi = 480;

double ScreenDpi(int64_t pixels, int64_t millimetres) {
  if (pixels <= 0 || millimetres <= 0) return 0;
  double dpi = std::round(static_cast<double>(pixels) * 25.4 / static_cast<double>(millimetres));
  return dpi >= LowestScreenDpi && dpi <= HighestScreenDpi ? dpi : 0;
}

}  // namespace

Scale ChooseDpi(const DpiSources& sources) {
  Scale scale;
  if (sources.xft_dpi > 0) {
    scale.dpi_x = scale.dpi_y = sources.xft_dpi;
  } else {
    double dpi_x = ScreenDpi(sources.screen_width, sources.screen_width_mm);
    double dpi_y = ScreenDpi(sources.screen_height, sources.screen_height_mm);
    // One direction known stands for both.
    if (dpi_x <= 0) dpi_x = dpi_y;
    if (dpi_y <= 0) dpi_y = dpi_x;
    if (dpi_x > 0) {
      scale.dpi_x = dpi_x;
      scale.dpi_y = dpi_y;
    }
  }
  int64_t factor = sources.desktop_scale >= 1 ? sources.desktop_scale : 1;
  scale.dpi_x *= static_cast<double>(factor);
  scale.dpi_y *= static_cast<double>(factor);
  return scale;
}

int64_t DesktopScaleFromText(const char* text) {
  if (!text || !*text) return 1;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  // GDK takes whole factors only; anything else leaves the desktop unscaled.
  if (errno != 0 || *end != '\0' || value < 1 || value > 16) return 1;
  return value;
}
