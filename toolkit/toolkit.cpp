#include "toolkit/toolkit.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>

#include "base/dpi.h"
#include "base/units.h"
#include "toolkit/dark_look.h"
#include "toolkit/internal.h"
#include "toolkit/screen.h"

// The desktop's scale factor the process was started with (GDK_SCALE), before PrepareToolkit
// replaced it by 1.
static int64_t DesktopScale = 1;

void PrepareToolkit(const ProgramNames& names) {
  // The toolkit scales everything itself, so GDK's scale stays 1 and a desktop scale factor
  // multiplies the DPI instead: the picture is drawn at the screen's pixels, not stretched.
  DesktopScale = DesktopScaleFromText(getenv("GDK_SCALE"));
  setenv("GDK_SCALE", "1", 1);
  setenv("GDK_DPI_SCALE", "1", 1);
  SetWebEngineEnvironment();
  // X11 first: only there can a window be placed where the user left it.
  gdk_set_allowed_backends("x11,*");
  g_set_prgname(names.program.c_str());
  g_set_application_name(names.title.c_str());
}

bool StartToolkit(const ProgramNames& names) {
  // WM_CLASS's class, which the desktop entry's StartupWMClass names. GTK's argument parsing
  // replaces a class set before it with the capitalised process name, and opening the display
  // gives the class to the first window; so between the two.
  if (!gtk_parse_args(nullptr, nullptr)) return false;
  gdk_set_program_class(names.title.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return false;
  SetPlatformScale(ChooseDpi(ReadDpiSources(DesktopScale)));
  // The toolkit's own text, and the web view's page, at the same DPI.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi",
               static_cast<int>(std::lround(PlatformScale().dpi_y * 1024)), nullptr);
  ApplyDarkLook();
  return true;
}

void DestroyToolkitObjects() {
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

void PlatformSetDpi(double dpi_x, double dpi_y) {
  SetPlatformScale({dpi_x, dpi_y});
  ApplyDarkLook();
}
