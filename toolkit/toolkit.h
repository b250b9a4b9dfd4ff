// The toolkit's start and its teardown.
//
// The program names its windows, controls, fonts, images and timers by small integers; the toolkit
// keeps a table of each kind and owns the GTK widgets, cairo surfaces and pango fonts behind them,
// and draws at the program's DPI (base/units.h), read once when it starts.
//
// Implements: what the player needs of a desktop toolkit, on GTK 3 (X11 preferred).
// Leaves out: everything else (menu bars, keyboard focus, several windows of one kind, resizing
// frames); pop-up menus are toolkit/menu.h's; the program's start-up, which starts the desktop's
// services and the network around the toolkit, is app/start_up.h's.
#pragma once

#include <string>

// The names under which the program shows itself.
struct ProgramNames {
  std::string program;  // the process's name (g_set_prgname), lower case
  std::string title;    // its name for people: the application name, the class of its windows
                        // (WM_CLASS, which a desktop entry's StartupWMClass names) and messages
};

// What must be settled before anything else of the desktop starts: the GDK scale fixed at 1 (the
// desktop's scale factor is kept for the DPI), the web engine's environment, the X11 backend
// preferred, and the program's names.
void PrepareToolkit(const ProgramNames& names);

// Starts GTK under the program's names and reads the DPI (toolkit/screen.h: ReadDpiSources), after
// PrepareToolkit. Returns false when there is no display to open.
bool StartToolkit(const ProgramNames& names);

// Destroys every window with its controls, menus and web views, and frees images and fonts. Call
// it after the timers and posted events are stopped (StopTimersAndPostedEvents).
void DestroyToolkitObjects();

// Stops every timer (a held tick included: its end arms nothing) and drops the posted events
// that wait: nothing that was due for the windows runs any more.
void StopTimersAndPostedEvents();

// Replaces the DPI read from the screen (tests and benchmarks use it before creating anything).
void PlatformSetDpi(double dpi_x, double dpi_y);
