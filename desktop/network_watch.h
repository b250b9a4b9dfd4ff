// Changes of the machine's network (an address or a route that comes or goes: Wi-Fi to cable, a
// VPN coming up), as GIO's network monitor sees them, reported once the network has settled; and
// whether a change took away what a connection of the program used.
#pragma once

#include <cstdint>

// How long the network must stay unchanged before a change is reported: one change seldom comes
// alone (an address, then its routes, then the default route).
constexpr int NetworkSettleMs = 1000;
// GIO's netlink monitor reports each change once more when it reads all routes again, a second
// after the last one (0.2 to 1.2 s seen): a change that settles this soon after a report is that
// echo and not reported again. A lone change is thus reported once, 1 to 2.2 s after it came.
constexpr int NetworkEchoMs = 2000;

// Called on the GUI thread once the network settled after a change, when it is then fully
// available (the monitor sees full connectivity); a change that leaves no network is not
// reported.
using NetworkChangeHandler = void (*)();

// Starts following the network's changes. Further calls change nothing.
void FollowNetworkChanges(NetworkChangeHandler handler);

// What the kernel knows of the established TCP connections of this process and of the processes
// below it (the web engine's) to remote `port`: how many there are; whether one has lost its path
// (the local address it was made from is no longer the machine's, or the machine now reaches its
// remote end from another address or not at all: the route it took is gone); and the longest time
// since one of them last received data. Asks the kernel (/proc, its socket diagnostics) and sends
// nothing; nothing found where it cannot tell.
struct ConnectionLook {
  int connections = 0;
  bool path_lost = false;
  int64_t quiet_ms = 0;
};
ConnectionLook LookAtConnections(int port);
