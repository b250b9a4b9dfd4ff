// The program's clocks in microseconds: the monotonic one (the same clock as GLib's
// g_get_monotonic_time and the event loop's timers) and real time. Reading them is all it does:
// the service's clock is the tracker's (station/tracker.h).
#pragma once

#include <cstdint>

// Monotonic microseconds: never set back; stands still while the machine sleeps.
int64_t MonotonicMicroseconds();
// Real time, microseconds since 1970 UTC: runs on while the machine sleeps, may be set.
int64_t WallMicroseconds();
