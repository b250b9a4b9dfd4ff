// Start-up, the main window and the end of the program.
#pragma once

#include <cstdint>
#include <vector>

#include "base/units.h"
#include "toolkit/screen.h"

// Hands the build's hosts and certificate file to the parts that use them, and starts the platform
// layer under the program's names.
// False when there is no display to open.
bool StartProgram();

// Runs the start-up sequence and then the main loop for ever; leaves only through EndProgram.
[[noreturn]] void RunMainWindow();

// The start-up sequence: resources, the main window and its controls, then StartMainWindow.
// Tells the user and ends the program when the window cannot be opened.
void OpenMainWindow();

// Fonts, data folder, logo and preferences, then the song history and the state kept beside it.
int InitResources();

// Opens the main window hidden and creates its controls. False when the window cannot be opened.
bool CreateMainWindow();

// Where the main window of `width` x `height` units opens at `scale` among `monitors` (pixels):
// at *x, *y (units) when a patch of its title strip large enough to take hold of lies on one
// monitor's work area; otherwise *x, *y become the place that centres it on the primary
// monitor's work area. Without any monitor the position stays.
void KeepWindowWithinReach(const Scale& scale, const std::vector<MonitorArea>& monitors,
                           int64_t width, int64_t height, int64_t* x, int64_t* y);

// Binds the handlers, posts the first redraw events, starts the poll timer, loads the player page,
// shows the window and installs its message hook: everything between creating the window and the
// main loop.
void StartMainWindow();

// Closes everything down and ends the process with exit code 0.
[[noreturn]] void EndProgram();
