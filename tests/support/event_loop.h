// The main loop, run by tests: everything already waiting, for a time, or until a condition
// holds.
#pragma once

#include <glib.h>

#include <functional>

#include "toolkit/events.h"

// Dispatches every event that is ready now (posted events, finished transfers, window messages)
// and those they post in turn; returns when nothing more is ready.
inline void DrainEvents() {
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// Runs the event loop for `ms` milliseconds.
inline void PumpEvents(int ms) {
  const gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) WaitEvent(10);
}

// Runs the event loop until `done` holds or `ms` milliseconds have passed; whether it holds.
inline bool PumpUntil(const std::function<bool()>& done, int ms) {
  const gint64 end = g_get_monotonic_time() + ms * 1000;
  while (!done() && g_get_monotonic_time() < end) WaitEvent(10);
  return done();
}
