// The main loop, run by tests: everything already waiting, or until a condition holds.
#pragma once

#include <glib.h>

// Dispatches every event that is ready now (posted events, finished transfers, window messages)
// and those they post in turn; returns when nothing more is ready.
inline void DrainEvents() {
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}
