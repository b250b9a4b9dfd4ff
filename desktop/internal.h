// What the desktop's services share among their own files; not for the program's own code.
#pragma once

#include <gio/gio.h>

// The program's one connection to the desktop's session bus (session_bus.h); nullptr without one.
GDBusConnection* ProgramSessionBus();
