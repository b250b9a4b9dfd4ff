// The program's one connection to the desktop's session bus, which everything of the program on
// that bus shares (its single instance, the media-player entry, the notifications), and a bus of
// their own for the web engine's processes.
//
// Implements: finding a session bus that is there (DBUS_SESSION_BUS_ADDRESS, else the user's bus
// socket in $XDG_RUNTIME_DIR; none is ever started), one GDBus connection to it for the whole
// process (GIO's shared session connection from then on), the accessibility bus looked up for the
// toolkit and the engine (while the toolkit's bridge is on), and a message bus without services
// for the engine's processes: a dbus-daemon of the program's on an abstract socket, which ends
// when the program does (its parent's death signal; a bus ended before would close the
// connections of the toolkit's own that found it, and end the process with them). There the
// engine's own media-player entry for the page's audio reaches no one, and its processes, which
// connect to a session bus at start-up and on playback and complain on the terminal when there is
// none, find one.
// Leaves out: the system bus (power.h keeps a connection of its own).
#pragma once

// Connects to the desktop's session bus once; later calls give the first answer. False when there
// is no session bus. Call it before any other thread runs.
bool ConnectSessionBus();

// Keeps the desktop's session bus for the program: everything started after this call (the
// toolkit's own bus clients, the engine and its processes) finds the engine's bus in the
// environment instead (without dbus-daemon, an address that connects nowhere). The accessibility
// bus, which they would ask the session bus for, is looked up here and handed on to them; with the
// toolkit's bridge off (NO_AT_BRIDGE) or without a session bus the engine's pages get none either.
// Call it after ConnectSessionBus, before the toolkit starts.
void ReserveSessionBus();
