// TEST_TIME_FACTOR (1 unless set): the test command sets it while its two passes run side by side
// on a loaded machine, and every bound on how soon something happens is widened by it.
#pragma once

#include <cstdlib>

inline int TestTimeFactor() {
  const char* factor = std::getenv("TEST_TIME_FACTOR");
  const int times = factor ? std::atoi(factor) : 1;
  return times > 1 ? times : 1;
}
