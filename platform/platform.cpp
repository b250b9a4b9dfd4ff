#include "platform/platform.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>

#include "platform/dark_look.h"
#include "platform/internal.h"
#include "platform/net.h"
#include "platform/screen.h"
#include "platform/session_bus.h"
#include "platform/sound_server.h"

static double DpiX = 96;
static double DpiY = 96;

bool PlatformStart(const ProgramNames& names) {
  // The layer scales everything itself, so GDK's scale stays 1 and a desktop scale factor
  // multiplies the DPI instead: the picture is drawn at the screen's pixels, not stretched.
  int64_t desktop_scale = DesktopScaleFromText(getenv("GDK_SCALE"));
  setenv("GDK_SCALE", "1", 1);
  setenv("GDK_DPI_SCALE", "1", 1);
  SetWebEngineEnvironment();
  // X11 first: only there can a window be placed where the user left it.
  gdk_set_allowed_backends("x11,*");
  g_set_prgname(names.program.c_str());
  g_set_application_name(names.title.c_str());
  ReserveSessionBus();
  // WM_CLASS's class, which the desktop entry's StartupWMClass names. GTK's argument parsing
  // replaces a class set before it with the capitalised process name, and opening the display
  // gives the class to the first window; so between the two.
  if (!gtk_parse_args(nullptr, nullptr)) return false;
  gdk_set_program_class(names.title.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return false;
  Scale scale = ChooseDpi(ReadDpiSources(desktop_scale));
  DpiX = scale.dpi_x;
  DpiY = scale.dpi_y;
  // The toolkit's own text, and the web view's page, at the same DPI.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi",
               static_cast<int>(std::lround(DpiY * 1024)), nullptr);
  ApplyDarkLook();
  InitNetworking();
  return true;
}

void CloseAllWindows() {
  // First what would still run for the windows: timer ticks, posted events, transfers.
  StopTimersAndPostedEvents();
  AbandonDownloads();
  DestroyMenus();
  DestroyWebViews();
  for (auto& [number, entry] : Windows) {
    if (entry.last_press) gdk_event_free(entry.last_press);
    if (entry.geometry_check) g_source_remove(entry.geometry_check);
    gtk_widget_destroy(entry.window);
  }
  Windows.clear();
  Labels.clear();
  for (auto& [number, canvas] : Canvases) cairo_surface_destroy(canvas.buffer);
  Canvases.clear();
  FreeDrawingResources();
}

[[noreturn]] void PlatformCloseDown() {
  CloseAllWindows();
  CloseNetworking();
  StopWatchingSoundServer();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  exit(0);
}

int ProgramTimeScale() {
  const char* text = getenv("ORMELUND_TIME_SCALE");
  if (!text) return 1;
  char* end = nullptr;
  const long scale = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && scale >= 1 && scale <= 100 ? static_cast<int>(scale) : 1;
}

void PlatformSetDpi(double dpi_x, double dpi_y) {
  DpiX = dpi_x;
  DpiY = dpi_y;
  ApplyDarkLook();
}

Scale PlatformScale() {
  return {DpiX, DpiY};
}

static int64_t ScaleAwayFromZero(int64_t value, double dpi) {
  return static_cast<int64_t>(std::llround(static_cast<double>(value) * dpi / 96.0));
}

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

PixelBox ScaleBox(const Scale& scale, int64_t x, int64_t y, int64_t width, int64_t height) {
  PixelBox box;
  box.x = ScaleX(scale, x);
  box.y = ScaleY(scale, y);
  box.width = ScaleX(scale, x + width) - box.x;
  box.height = ScaleY(scale, y + height) - box.y;
  return box;
}

int FontPixelHeight(double points) {
  return static_cast<int>(std::lround(points * DpiY / 72.0));
}
