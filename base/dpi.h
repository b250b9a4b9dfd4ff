// The DPI the program scales by, chosen from what the display and the environment say.
//
// The DPI is the desktop's font DPI (the X resource Xft.dpi) when it is set, otherwise the X
// screen's own resolution (its size in pixels over its size in millimetres, to the nearest whole
// DPI), otherwise 96. A desktop scale factor (GDK_SCALE) multiplies it: the toolkit keeps GDK's own
// scale at 1 and draws every pixel itself, so a scaled desktop gets a sharp picture.
// Leaves out: reading the display (toolkit/screen.h: ReadDpiSources).
#pragma once

#include <cstdint>

#include "base/units.h"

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
