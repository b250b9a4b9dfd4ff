// The screen: what the display says about the DPI (base/dpi.h chooses from it), and the monitors
// a window can be placed on.
#pragma once

#include <cstdint>
#include <vector>

#include "base/dpi.h"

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
