// Window timers: ticks that end within their interval start an interval apart, start to start;
// a tick that outlasts it, whether its handler blocks or holds the tick until later, is followed
// by the next one a short rest after it ended: none overlaps, none is made up for, and a stopped
// timer's held tick arms nothing when it ends.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "toolkit/events.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr int Window = 1;
constexpr int Timer = 200;
constexpr int IntervalMs = 750;
milliseconds TickLength{0};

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

// Holds the tick and ends it from the main loop later, as the poll tick does.
void OnHeldTick() {
  if (TimerTickHeld(Window, Timer)) ++Overlapping;
  HoldTimerTick(Window, Timer);
  Ticks.push_back({Clock::now(), {}});
  g_timeout_add(
      static_cast<guint>(TickLength.count()),
      [](gpointer) -> gboolean {
        Ticks.back().end = Clock::now();
        EndTimerTick(Window, Timer);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

TEST(TimerTest, TicksKeepTheirCadenceAndRestBrieflyAfterAnOverrun) {
  struct Case {
    const char* name;
    EventHandler handler;
    milliseconds length;
  };
  const Case cases[] = {
      {"blocking, within the interval", OnBlockingTick, milliseconds(300)},
      {"held, within the interval", OnHeldTick, milliseconds(300)},
      {"blocking, overrun", OnBlockingTick, milliseconds(2000)},
      {"held, overrun", OnHeldTick, milliseconds(2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ticks.clear();
    Overlapping = 0;
    TickLength = c.length;
    BindTimerEvent(c.handler, Window, Timer);
    StartTimer(Window, Timer, IntervalMs);
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < give_up &&
           !(Ticks.size() == 4 && Ticks.back().end != Clock::time_point{}))
      WaitEvent(100);
    StopTimer(Window, Timer);
    ASSERT_EQ(Ticks.size(), 4u);
    EXPECT_EQ(Overlapping, 0);
    for (size_t i = 1; i < Ticks.size(); ++i) {
      const Tick& before = Ticks[i - 1];
      EXPECT_GE(before.end - before.start, c.length);
      EXPECT_GE(Ticks[i].start, before.end) << "tick " << i << " overlapped the one before";
      if (c.length < milliseconds(IntervalMs)) {
        // Start to start, whatever the tick took (ending it and arming the next one a
        // tick's 300 ms later would make 1,050 ms).
        const auto apart = Ticks[i].start - before.start;
        EXPECT_GE(apart, milliseconds(IntervalMs - 1)) << "tick " << i;
        EXPECT_LT(apart, milliseconds(IntervalMs + 200)) << "tick " << i;
      } else {
        // A short rest, neither the ticks that fell due meanwhile back to back nor a whole
        // interval more.
        const auto rest = Ticks[i].start - before.end;
        EXPECT_GE(rest, milliseconds(99)) << "tick " << i;
        EXPECT_LT(rest, milliseconds(500)) << "tick " << i;
      }
    }
    // Nothing was queued meanwhile: after the stop, no tick comes any more.
    const auto later = Clock::now() + milliseconds(2 * IntervalMs);
    while (Clock::now() < later) WaitEvent(50);
    EXPECT_EQ(Ticks.size(), 4u);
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
