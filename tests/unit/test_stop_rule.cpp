// The planned stop's rule as a pure function: what the plan and the clocks of one moment make the
// player do, as a table.
#include <gtest/gtest.h>

#include <cstdint>

#include "station/stop_rule.h"

namespace {

// One second in the unit of the plan's times. Those are microseconds, as a fade of 5 * S comes
// back below as 5000 ms.
constexpr int64_t S = StopMicro;
// Sleep deadlines are set against Wall, fade ends and fixed stops against Mono. The two lie far
// apart, so a rule that mixed up the clocks would fail the table.
constexpr int64_t Wall = 1709200000 * S;  // real time now
constexpr int64_t Mono = 5000 * S;        // monotonic now

StopPlan AfterSong() {
  StopPlan plan;
  plan.after_song = true;
  return plan;
}
// Takes the plan by value and returns it, so the builders nest: Fixed(Fading(AfterSong(), Mono),
// Mono) has all three set.
StopPlan Fading(StopPlan plan, int64_t fade_end) {
  plan.fading = true;
  plan.fade_end = fade_end;
  return plan;
}
// Leaves after_song alone: the verdict has to set it once the deadline has passed.
StopPlan Sleep(int64_t deadline) {
  StopPlan plan;
  plan.sleep_deadline = deadline;
  return plan;
}
StopPlan Fixed(StopPlan plan, int64_t stop) {
  plan.fixed_stop = stop;
  return plan;
}

TEST(StopRule, WhatThePlanAndTheClocksMakeThePlayerDo) {
  const struct Case {
    const char* what;
    StopPlan plan;
    // Microseconds to the song's end, negative once that is past, or NoSongEnd when none is known.
    int64_t song_left;
    bool plays;
    // The verdict.
    bool after_song;
    int64_t sleep_deadline;
    bool fading;
    bool fade_back;
    // Length of a fade to start now, or -1 for none. A fade already running well gives -1 too,
    // while fading stays true.
    int64_t fade_ms;
    bool pause;
    // Microseconds until the rule must be asked again, -1 for no further look. With 60 s left and
    // a fade of 6 s that is 54 s; a sleep timer with 90.25 s to go asks for 0.25 s, when a whole
    // 90 s remain.
    int64_t wait;
  } cases[] = {
      {"nothing armed: nothing to do, no look",
       {},
       60 * S,
       true,
       false,
       -1,
       false,
       false,
       -1,
       false,
       -1},
      {"armed, a minute left: look again where the fade starts", AfterSong(), 60 * S, true, true,
       -1, false, false, -1, false, 54 * S},
      {"armed, 5 s left: the fade over them", AfterSong(), 5 * S, true, true, -1, true, false, 5000,
       false, 5 * S},
      {"armed, exactly the fade's length left: the fade", AfterSong(), 6 * S, true, true, -1, true,
       false, 6000, false, 6 * S},
      {"a fade under way to the same end: left as it is", Fading(AfterSong(), Mono + 5 * S), 5 * S,
       true, true, -1, true, false, -1, false, 5 * S},
      {"a fade under way half a second off: left as it is",
       Fading(AfterSong(), Mono + 5 * S + S / 2), 5 * S, true, true, -1, true, false, -1, false,
       5 * S},
      {"a fade under way more than half a second off: made anew", Fading(AfterSong(), Mono + 3 * S),
       5 * S, true, true, -1, true, false, 5000, false, 5 * S},
      {"the end moved away under a fade: taken back", Fading(AfterSong(), Mono + 3 * S), 60 * S,
       true, true, -1, false, true, -1, false, 54 * S},
      {"the end has come: the pause, nothing armed", Fading(AfterSong(), Mono), 0, true, false, -1,
       false, false, -1, true, -1},
      {"the end long past: the pause", AfterSong(), -30 * S, true, false, -1, false, false, -1,
       true, -1},
      {"the end went away: the fade now, over its whole length", AfterSong(), NoSongEnd, true, true,
       -1, true, false, 6000, false, 6 * S},
      {"a fixed stop 2 s ahead: it holds, whatever the song", Fixed(AfterSong(), Mono + 2 * S),
       60 * S, true, true, -1, true, false, 2000, false, 2 * S},
      {"a fixed stop reached: the pause", Fixed(Fading(AfterSong(), Mono), Mono), 60 * S, true,
       false, -1, false, false, -1, true, -1},
      {"armed, the listener not playing: nothing but the fade taken back",
       Fading(AfterSong(), Mono + 3 * S), 3 * S, false, true, -1, false, true, -1, false, -1},
      {"the sleep timer counting: look at the next whole second", Sleep(Wall + 90 * S + S / 4),
       60 * S, true, false, Wall + 90 * S + S / 4, false, false, -1, false, S / 4},
      {"the sleep timer on a whole second: a second", Sleep(Wall + 90 * S), 60 * S, true, false,
       Wall + 90 * S, false, false, -1, false, S},
      {"the sleep timer ran out: the stop waits for the song's end", Sleep(Wall), 60 * S, true,
       true, -1, false, false, -1, false, 54 * S},
      {"the sleep timer ran out in a song's last seconds: the fade", Sleep(Wall - S), 4 * S, true,
       true, -1, true, false, 4000, false, 4 * S},
      {"the sleep timer ran out without a song's end: the fade now", Sleep(Wall), NoSongEnd, true,
       true, -1, true, false, 6000, false, 6 * S},
      {"the sleep timer ran out while not playing: nothing stays armed", Sleep(Wall), 60 * S, false,
       false, -1, false, false, -1, false, -1},
  };
  for (const Case& c : cases) {
    const StopVerdict verdict = JudgeStopPlan(c.plan, {Wall, Mono, c.song_left, c.plays});
    EXPECT_EQ(verdict.plan.after_song, c.after_song) << c.what;
    EXPECT_EQ(verdict.plan.sleep_deadline, c.sleep_deadline) << c.what;
    EXPECT_EQ(verdict.plan.fading, c.fading) << c.what;
    EXPECT_EQ(verdict.fade_back, c.fade_back) << c.what;
    EXPECT_EQ(verdict.fade_ms, c.fade_ms) << c.what;
    EXPECT_EQ(verdict.pause, c.pause) << c.what;
    EXPECT_EQ(verdict.wait, c.wait) << c.what;
    // A new fade must leave its end in the plan on the monotonic clock, since the next look
    // compares that end with the song's and keeps the fade if they differ by no more than half a
    // second. 5000 ms gives Mono + 5,000,000.
    if (verdict.fade_ms >= 0) {
      EXPECT_EQ(verdict.plan.fade_end, Mono + verdict.fade_ms * 1000) << c.what;
    }
    // A pause uses up the plan; if it stayed armed, the next look could pause the player again.
    if (verdict.pause) {
      EXPECT_FALSE(IsArmed(verdict.plan)) << c.what;
    }
  }
}

TEST(StopRule, TheEndHeardAtASongChangeAndOnWaking) {
  const struct Case {
    const char* what;
    StopPlan plan;
    bool plays, next_airing;
    // What was left of the song before the change. The slack includes its limit: 2 * S still
    // stops, one microsecond more does not.
    int64_t left_before;
    bool stops;
  } changes[] = {
      {"the next song within the slack of the end", AfterSong(), true, true, 2 * S, true},
      {"the next song after the end", AfterSong(), true, true, -S, true},
      {"the next song well before the end", AfterSong(), true, true, 2 * S + 1, false},
      {"the same airing with new times", AfterSong(), true, false, S, false},
      {"nothing armed", {}, true, true, S, false},
      {"not playing", AfterSong(), false, true, S, false},
      {"no end known before", AfterSong(), true, true, NoSongEnd, false},
      {"a fixed stop does not follow songs", Fixed(AfterSong(), Mono + S), true, true, S, false},
  };
  for (const Case& c : changes)
    EXPECT_EQ(StopsAtSongChange(c.plan, c.plays, c.next_airing, c.left_before), c.stops) << c.what;

  // On waking, a deadline that has passed stops the player although the song has 60 s left.
  // JudgeStopPlan, given the same deadline and clocks, would arm the stop for the song's end
  // instead.
  EXPECT_TRUE(StopsOnWaking(Sleep(Wall - 60 * S), {Wall, Mono, 60 * S, true}));
  EXPECT_TRUE(StopsOnWaking(Sleep(Wall), {Wall, Mono, 60 * S, true})) << "the deadline itself";
  EXPECT_FALSE(StopsOnWaking(Sleep(Wall + S), {Wall, Mono, 60 * S, true})) << "still counting";
  EXPECT_FALSE(StopsOnWaking(Sleep(Wall - S), {Wall, Mono, 60 * S, false})) << "not playing";
  EXPECT_FALSE(StopsOnWaking(AfterSong(), {Wall, Mono, 60 * S, true})) << "no sleep timer";
}

// Rounding up keeps 0 for a deadline that is reached or past: one microsecond to go still counts
// as 1, and 754 s less a microsecond as 754. Without a timer the answer is -1.
TEST(StopRule, TheSleepTimersWholeSecondsRoundUp) {
  EXPECT_EQ(SleepSecondsLeft({}, Wall), -1);
  EXPECT_EQ(SleepSecondsLeft(Sleep(Wall + 754 * S), Wall), 754);
  EXPECT_EQ(SleepSecondsLeft(Sleep(Wall + 754 * S - 1), Wall), 754);
  EXPECT_EQ(SleepSecondsLeft(Sleep(Wall + 1), Wall), 1);
  EXPECT_EQ(SleepSecondsLeft(Sleep(Wall), Wall), 0);
  EXPECT_EQ(SleepSecondsLeft(Sleep(Wall - 5 * S), Wall), 0) << "past: none left";
}

}  // namespace
