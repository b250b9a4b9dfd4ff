// The screen: the DPI the layer scales by, and the monitors a window can be placed on.
//
// The DPI is the desktop's font DPI (the X resource Xft.dpi) when it is set, otherwise the X
// screen's own resolution (its size in pixels over its size in millimetres, to the nearest whole
// DPI), otherwise 96. A desktop scale factor (GDK_SCALE) multiplies it: the layer keeps GDK's own
// scale at 1 and draws every pixel itself, so a scaled desktop gets a sharp picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// What the display and the environment say about the DPI.
struct DpiSources {
  double xft_dpi = 0;                                 // 0: the resource is not set
  int64_t screen_width = 0, screen_height = 0;        // pixels
  int64_t screen_width_mm = 0, screen_height_mm = 0;  // 0: unknown
  int64_t desktop_scale = 1;                          // GDK_SCALE
};

// The DPI from its sources, by the order above.
Scale ChooseDpi(const DpiSources& sources);

// The desktop scale factor that a GDK_SCALE value asks for: a whole number from 1, else 1.
int64_t DesktopScaleFromText(const char* text);

// Reads the sources of the default display; `desktop_scale` is the GDK_SCALE the process was
// started with (the layer replaces the variable by 1 before GTK starts).
DpiSources ReadDpiSources(int64_t desktop_scale);

// A monitor's work area (the part that panels and docks leave free), in pixels of the screen.
struct MonitorArea {
  int64_t x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};
// Every monitor of the default display; the primary one is marked (the first one when the
// display names none).
std::vector<MonitorArea> MonitorWorkAreas();
