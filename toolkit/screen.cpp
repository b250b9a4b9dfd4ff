/*
 * Collects raw measurements of the default display, without choosing among them. ReadDpiSources
 * goes through Xlib on X11, where XftDpi parses the resource database, and through GdkScreen
 * elsewhere; MonitorWorkAreas asks GDK alone. With no display, the monitor list is empty.
 */
#include "toolkit/screen.h"

#include <gtk/gtk.h>
// After GTK: the X11 headers define macros that clash with names used above.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <gdk/gdkx.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The desktop's font DPI: the resource Xft.dpi of the X server's resource database, 0 when unset.
double XftDpi(Display* display) {
  // The string belongs to Xlib and is not freed here.
  const char* resources = XResourceManagerString(display);
  if (!resources) return 0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return 0;
  char* type = nullptr;
  XrmValue value = {};
  double dpi = 0;
  // value.addr points into the database, so the number is parsed before XrmDestroyDatabase.
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    char* end = nullptr;
    errno = 0;
    dpi = std::strtod(value.addr, &end);
    // "120" gives 120; text with no leading number, an overflow, "inf", zero or a negative gives
    // 0, the same as unset.
    if (end == value.addr || errno != 0 || !std::isfinite(dpi) || dpi <= 0) dpi = 0;
  }
  XrmDestroyDatabase(database);
  return dpi;
}

}  // namespace

DpiSources ReadDpiSources(int64_t desktop_scale) {
  DpiSources sources;
  sources.desktop_scale = desktop_scale;
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    Display* x_display = GDK_DISPLAY_XDISPLAY(display);
    int screen = DefaultScreen(x_display);
    sources.xft_dpi = XftDpi(x_display);
    // These sizes span the whole X screen, not one monitor: two 1920-pixel monitors side by side
    // give a width of 3840.
    sources.screen_width = DisplayWidth(x_display, screen);
    sources.screen_height = DisplayHeight(x_display, screen);
    sources.screen_width_mm = DisplayWidthMM(x_display, screen);
    sources.screen_height_mm = DisplayHeightMM(x_display, screen);
  } else if (GdkScreen* screen = gdk_screen_get_default()) {
    // Other backends know only the desktop's font DPI.
    double dpi = gdk_screen_get_resolution(screen);
    // GDK reports -1 when no resolution is set; xft_dpi then keeps its default.
    if (dpi > 0) sources.xft_dpi = dpi;
  }
  return sources;
}

std::vector<MonitorArea> MonitorWorkAreas() {
  std::vector<MonitorArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  bool has_primary = false;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle work = {};
    gdk_monitor_get_workarea(monitor, &work);
    MonitorArea area;
    area.x = work.x;
    area.y = work.y;
    area.width = work.width;
    area.height = work.height;
    area.primary = gdk_monitor_is_primary(monitor);
    has_primary = has_primary || area.primary;
    areas.push_back(area);
  }
  // front() is undefined on an empty vector, hence the second test.
  if (!has_primary && !areas.empty()) areas.front().primary = true;
  return areas;
}
