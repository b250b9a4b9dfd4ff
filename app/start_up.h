// The program's start and its end, around the toolkit: the desktop's session bus kept for the
// program, the toolkit, the network; and everything of them stopped again.
// Leaves out: the main window and the player's own start-up sequence (app/app.h).
#pragma once

#include "toolkit/toolkit.h"

// Starts GTK under the program's names (GDK scale fixed at 1, X11 backend preferred) with the
// desktop's session bus kept for the program (desktop/session_bus.h: ReserveSessionBus), the
// network layer, and reads the DPI (toolkit/screen.h: ReadDpiSources). Returns false when there is
// no display to open.
bool PlatformStart(const ProgramNames& names);

// Stops every timer, drops the posted events that wait and abandons the transfers in flight, so
// that no handler runs any more; then destroys every window with its controls and frees images
// and fonts (tests start afresh with it).
void CloseAllWindows();

// CloseAllWindows, then frees the network layer and ends the process with exit code 0. Never
// waits for a transfer.
[[noreturn]] void PlatformCloseDown();
