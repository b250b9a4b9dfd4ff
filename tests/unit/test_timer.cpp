// Window timers: a tick that takes 2 s, whether its handler blocks or holds the tick until later,
// is followed by the next one a whole interval after it ended; none overlaps, none is made up
// for, and a stopped timer's held tick arms nothing when it ends.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/events.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Window = 1;
constexpr int Timer = 200;
constexpr int IntervalMs = 750;
constexpr auto TickLength = std::chrono::seconds(2);

struct Tick {
  Clock::time_point start, end;
};
std::vector<Tick> Ticks;
int Overlapping = 0;

// Blocks the thread for the whole tick, as a handler that waits for the network would.
void OnBlockingTick() {
  Ticks.push_back({Clock::now(), {}});
  std::this_thread::sleep_for(TickLength);
  Ticks.back().end = Clock::now();
}

// Holds the tick and ends it from the main loop 2 s later, as the poll tick does.
void OnHeldTick() {
  if (TimerTickHeld(Window, Timer)) ++Overlapping;
  HoldTimerTick(Window, Timer);
  Ticks.push_back({Clock::now(), {}});
  g_timeout_add(
      static_cast<guint>(std::chrono::milliseconds(TickLength).count()),
      [](gpointer) -> gboolean {
        Ticks.back().end = Clock::now();
        EndTimerTick(Window, Timer);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

TEST(TimerTest, TheNextTickStartsAWholeIntervalAfterALongOneEnded) {
  for (const EventHandler handler : {OnBlockingTick, OnHeldTick}) {
    SCOPED_TRACE(handler == OnBlockingTick ? "blocking handler" : "held tick");
    Ticks.clear();
    Overlapping = 0;
    BindTimerEvent(handler, Window, Timer);
    StartTimer(Window, Timer, IntervalMs);
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < give_up &&
           !(Ticks.size() == 3 && Ticks.back().end != Clock::time_point{}))
      WaitEvent(100);
    StopTimer(Window, Timer);
    ASSERT_EQ(Ticks.size(), 3u);
    EXPECT_EQ(Overlapping, 0);
    for (size_t i = 1; i < Ticks.size(); ++i) {
      EXPECT_GE(Ticks[i - 1].end - Ticks[i - 1].start, TickLength);
      EXPECT_GE(Ticks[i].start - Ticks[i - 1].end, std::chrono::milliseconds(IntervalMs))
          << "tick " << i << " came too early";
    }
    // Nothing was queued meanwhile: after the stop, no tick comes any more.
    const auto later = Clock::now() + std::chrono::milliseconds(2 * IntervalMs);
    while (Clock::now() < later) WaitEvent(50);
    EXPECT_EQ(Ticks.size(), 3u);
  }
}

TEST(TimerTest, AStoppedTimersHeldTickArmsNothingWhenItEnds) {
  Ticks.clear();
  BindTimerEvent(
      [] {
        Ticks.push_back({Clock::now(), {}});
        HoldTimerTick(Window, Timer);
      },
      Window, Timer);
  StartTimer(Window, Timer, 50);
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Ticks.empty() && Clock::now() < give_up) WaitEvent(10);
  ASSERT_EQ(Ticks.size(), 1u);
  ASSERT_TRUE(TimerTickHeld(Window, Timer));
  StopTimer(Window, Timer);
  EXPECT_FALSE(TimerTickHeld(Window, Timer));
  EndTimerTick(Window, Timer);
  const auto later = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < later) WaitEvent(10);
  EXPECT_EQ(Ticks.size(), 1u);
}

}  // namespace
