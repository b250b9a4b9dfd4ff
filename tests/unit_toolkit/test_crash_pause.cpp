// The pause before the stream watchdog loads the player page again after its web engine crashed.
#include <gtest/gtest.h>

#include "player/stream_watchdog.h"

namespace {

TEST(CrashReloadPause, AtOnceThenSlowerUpToFiveMinutesForEver) {
  const struct {
    int quick_crashes;
    int pause_ms;
  } cases[] = {
      {0, 0},     {1, 0},      {4, 0},       {5, 10000},   {6, 20000},   {7, 40000},
      {8, 80000}, {9, 160000}, {10, 300000}, {11, 300000}, {50, 300000}, {1000000, 300000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CrashReloadPauseMs(c.quick_crashes), c.pause_ms) << c.quick_crashes;
}

}  // namespace
