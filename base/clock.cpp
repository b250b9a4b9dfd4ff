/*
 * Both functions read a std::chrono clock afresh and cut its time since the epoch to whole
 * microseconds, keeping no state.
 */
#include "base/clock.h"

#include <chrono>

int64_t MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t WallMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
