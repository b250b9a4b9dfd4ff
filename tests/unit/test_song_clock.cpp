// The song's times for the desktop: its start in UTC, its length and the listener's position in
// it, as tables.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "../support/song_records.h"
#include "station/song_clock.h"

namespace song_clock_test {

constexpr int64_t Utc = 1765760400;  // 2025-12-15 01:00:00 UTC
constexpr int64_t Micro = 1000000;
constexpr int64_t Delay = 42;

TEST(SongClock, ServiceTimestampsInUtc) {
  const struct Case {
    std::string text;
    int64_t utc;
  } cases[] = {
      {"2025-12-15 02:00:00 +01:00", Utc},
      {"2025-12-15 02:00:00+01:00", Utc},
      {"2025-12-15 02:00:00 +0100", Utc},
      {"2025-12-15 02:00:00 +01", Utc},
      {"2025-12-14 20:00:00 -05:00", Utc},
      {"2025-12-15 06:30:00 +05:30", Utc},
      {"2025-12-15 01:00:00 Z", Utc},
      {"2025-12-15 01:00:00Z", Utc},
      {"2025-12-15 01:00:00", Utc},
      {"2025-12-15 01:00:00 -00:00", Utc},
      {"2025-12-15 02:00:00 CET", -1},
      {"2025-12-15 02:00:00 +1:00", -1},
      {"2025-12-15 02:00:00 +24:00", -1},
      {"2025-12-15 02:00:00 +01:60", -1},
      {"2025-12-15 02:00:00 +01:00 more", -1},
      {"2025-12-15T02:00:00+01:00", -1},
      {"\"2025-12-15 02:00:00 +01:00\"", -1},
      {"2025-12-15", -1},
      {"soon", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ServiceTimeUtc(c.text), c.utc) << c.text;
}

TEST(SongClock, TheLengthIsTheSongsOwnWhenThereIsOne) {
  const std::string start = "2025-12-15 02:00:00 +01:00";
  const struct Case {
    const char* what;
    std::string started_at, ends_at;
    int64_t length;  // -1: none
  } cases[] = {
      {"three and a half minutes", start, "2025-12-15 02:03:30 +01:00", 210 * Micro},
      {"the end in another zone", start, "2025-12-15 01:03:30 +00:00", 210 * Micro},
      {"across a change to summer time", "2025-03-30 01:59:00 +01:00", "2025-03-30 03:01:00 +02:00",
       120 * Micro},
      {"one second", start, "2025-12-15 02:00:01 +01:00", Micro},
      {"no length", start, start, -1},
      {"the end before the start", start, "2025-12-15 01:59:59 +01:00", -1},
      {"exactly a day", start, "2025-12-16 02:00:00 +01:00", 86400 * Micro},
      {"a day and a second", start, "2025-12-16 02:00:01 +01:00", -1},
      {"the end in the year 9999", start, "9999-12-31 23:59:59 +01:00", -1},
      {"an unreadable end", start, "soon", -1},
      {"an unreadable start", "", "2025-12-15 02:03:30 +01:00", -1},
      {"an unreadable zone", start, "2025-12-15 02:03:30 CET", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SongLengthMicroseconds(TimedSong(c.started_at, c.ends_at)), c.length) << c.what;
}

TEST(SongClock, ThePositionIsWhereTheListenerIsHeldWithinTheSong) {
  // The service clock reads the calendar as written: 02:00:00 is Utc + 3600 in its reckoning.
  constexpr int64_t Start = Utc + 3600;
  const std::string start = "2025-12-15 02:00:00 +01:00";
  const std::string end = "2025-12-15 02:03:30 +01:00";
  const struct Case {
    const char* what;
    std::string started_at, ends_at;
    int64_t clock_us;
    int64_t position;
  } cases[] = {
      {"heard starting", start, end, (Start + Delay) * Micro, 0},
      {"ten and a half seconds in", start, end, (Start + Delay + 10) * Micro + Micro / 2,
       10 * Micro + Micro / 2},
      {"started on the service, not yet heard", start, end, (Start + 41) * Micro, 0},
      {"the end heard", start, end, (Start + 210 + Delay) * Micro, 210 * Micro},
      {"past the end: held at the length", start, end, (Start + 999) * Micro, 210 * Micro},
      {"no end: not held above", start, "soon", (Start + Delay + 1000) * Micro, 1000 * Micro},
      {"an end a year ahead: not held above", start, "2026-12-15 02:00:00 +01:00",
       (Start + Delay + 90000) * Micro, 90000 * Micro},
      {"no clock", start, end, -1, 0},
      {"no start", "", end, (Start + 100) * Micro, 0},
      {"the clock long before the start", start, end, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SongPositionMicroseconds(TimedSong(c.started_at, c.ends_at), c.clock_us, Delay),
              c.position)
        << c.what;
  }
}

// A service clock that is 1000.7 s ahead of the monotonic clock, read in steps: each answer is
// that clock cut to whole seconds when it left, and arrives `transfer` later.
TEST(SongClock, TheClockReckoningTightensAcrossAnswersAndFollowsAClockSetBack) {
  constexpr int64_t Truth = 1000 * Micro + 7 * Micro / 10;
  const struct Step {
    const char* what;
    int64_t sent_us;      // monotonic time the answer left the service
    int64_t transfer_us;  // time it took to arrive
    int64_t set_back_us;  // how far the service clock has been set back by then
    int64_t offset;       // the reckoning after it
  } steps[] = {
      {"the first answer, cut 0.7 s", 0, 0, 0, 1000 * Micro},
      {"a later one cut 0.3 s closer", 600000, 0, 0, 1000 * Micro + 4 * Micro / 10},
      {"one cut further: the closer bound stays", 1100000, 0, 0, 1000 * Micro + 4 * Micro / 10},
      {"one cut 0.05 s after its second", 2350000, 0, 0, Truth - 50000},
      {"a slow answer (3 s on the way) changes nothing", 5000000, 3000000, 0, Truth - 50000},
      {"the clock set back 10 s: afresh", 9600000, 0, 10 * Micro, Truth - 10 * Micro - 300000},
      {"then the next closer bound again", 10350000, 0, 10 * Micro, Truth - 10 * Micro - 50000},
  };
  int64_t kept = INT64_MIN;
  for (const Step& step : steps) {
    const int64_t clock = step.sent_us + Truth - step.set_back_us;
    const int64_t answer = clock / Micro;  // whole seconds, as the service writes them
    kept = NextClockOffset(kept, answer, step.sent_us + step.transfer_us);
    EXPECT_EQ(kept, step.offset) << step.what;
  }
}

}  // namespace song_clock_test
