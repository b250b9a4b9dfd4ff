// The song tracker against a real HTTPS server on loopback whose clock the tests set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../support/event_loop.h"
#include "../support/service_fixture.h"
#include "app/tracker.h"
#include "ids/ids.h"
#include "net/lfm_requests.h"
#include "net/net.h"
#include "store/preferences.h"
#include "toolkit/events.h"

namespace {

const std::string SongPath = "/station/ormelund-radio/current_song";
using Clock = std::chrono::steady_clock;
constexpr int64_t T = 1709210096;  // 2024-02-29 12:34:56

// A date value as the service writes it.
std::string Stamp(int64_t value) {
  using namespace std::chrono;
  const sys_seconds time{seconds(value)};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                static_cast<long>(clock.minutes().count()),
                static_cast<long>(clock.seconds().count()));
  return text;
}

// The song the station plays at T, as the service describes it.
LFM::api_current_song PlayingSong() {
  LFM::api_current_song s = SongRecord("Lux", "Hedda", "Nordlicht", Stamp(T - 100), Stamp(T + 115));
  s.created_at = Stamp(T - 3600);
  return s;
}

// What the tracker handed on as a new song, every field of it.
struct Seen {
  std::string song;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> Events;
int Handed = 0;  // calls of the handler, new song or not

void RecordNowPlaying(const LFM::api_current_song& song, int64_t, bool new_song) {
  ++Handed;
  if (new_song) Events.push_back({Describe(song)});
}

Seen NewCurrentSong() {
  return {Describe(CurrentSong)};
}

class TrackerTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    CurrentSong = {};
    SongRequestedAt = -1;
    AppSettings.MainStation = "ormelund-radio";
    InstallNowPlaying(RecordNowPlaying);
    DrainEvents();
    Events.clear();
    Handed = 0;
  }
  void TearDown() override {
    StopTimer(MainWindow, PollTimer);
    AbandonDownloads();
    DrainEvents();
    InstallNowPlaying(nullptr);
    CurrentSong = {};
  }
  static void SetClock(int64_t now) { service->Set("/time", "\"" + Stamp(now) + "+01:00\""); }
  // One tick of the poll timer as the timer runs it: the handler, then the main loop until the
  // tick has ended.
  static void RunTick() {
    const int handed = Handed;
    OnPollTimer();
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000)) << "the tick never ended";
    EXPECT_EQ(Handed, handed + 1) << "every tick hands the song on once, at its end";
  }
  // One tick, then the main loop's turn.
  static void Tick() {
    RunTick();
    DrainEvents();
  }
};

TEST_F(TrackerTest, FirstTickWithTheServiceReachableFetchesAndPostsOnce) {
  SetClock(T);
  service->Set(SongPath, SongJson(PlayingSong()));

  RunTick();
  DrainEvents();
  EXPECT_EQ(service->Count("/time"), 1);
  EXPECT_EQ(service->Count(SongPath), 1);
  EXPECT_EQ(Describe(CurrentSong), Describe(PlayingSong()));
  EXPECT_EQ(Events, std::vector<Seen>{NewCurrentSong()});

  SetClock(T + 1);  // the song plays on: no request, no event
  Tick();
  EXPECT_EQ(service->Count("/time"), 2);
  EXPECT_EQ(service->Count(SongPath), 1);
  EXPECT_EQ(Events.size(), 1u);
}

TEST_F(TrackerTest, AnUnreadableClockAsksForNoSong) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"the clock answers an error page",
       [] { service->Set("/time", "<html><body>Bad Gateway</body></html>", 502); }},
      {"the service is not there", [] { ApiHost = "localhost:" + std::to_string(FreePort()); }},
  };
  for (const bool song_on_display : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (song_on_display ? ", a song on display" : ""));
      SetUp();
      LFM::api_current_song stored;
      if (song_on_display) {
        stored = PlayingSong();
        stored.ends_at = Stamp(T - 3600);  // long over: a readable clock would fetch
      }
      CurrentSong = stored;
      service->Set(SongPath, SongJson(PlayingSong()));
      c.arrange();
      Tick();
      EXPECT_EQ(service->Count(SongPath), 0);
      EXPECT_TRUE(Events.empty());
      EXPECT_EQ(Describe(CurrentSong), Describe(stored));
    }
  }
}

TEST_F(TrackerTest, AsksOnceTheEndPlusTheDelayHasPassed) {
  const int64_t S = T - 200;
  struct Case {
    std::string ends_at;
    std::string started_at;
    int64_t clock;
    int want_requests;
  } cases[] = {
      {Stamp(T), Stamp(S), T + 41, 0},
      {Stamp(T), Stamp(S), T + 42, 1},  // greater than or equal
      {Stamp(T) + "+01:00", Stamp(S), T + 42, 1},
      {"", Stamp(S), S + 42, 0},
      {"", Stamp(S), S + 43, 1},  // strictly greater
      {"not a date", "", 41, 0},
      {"not a date", "", 42, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ends_at '" + c.ends_at + "', started_at '" + c.started_at + "', clock " +
                 Stamp(c.clock));
    SetUp();
    CurrentSong = PlayingSong();
    CurrentSong.ends_at = c.ends_at;
    CurrentSong.started_at = c.started_at;
    service->Set(SongPath, SongJson(PlayingSong()));  // the same song: nothing changes
    SetClock(c.clock);
    Tick();
    EXPECT_EQ(service->Count(SongPath), c.want_requests);
    EXPECT_TRUE(Events.empty());
  }
}

TEST_F(TrackerTest, OnlyArtistAlbumOrTitleMakeASongNew) {
  struct Case {
    const char* name;
    std::function<void(LFM::api_current_song&)> change;
    bool is_new;
  } cases[] = {
      {"artist name in other letter case", [](auto& s) { s.artist.name = "HEDDA"; }, true},
      {"other album", [](auto& s) { s.album = "Nordlicht II"; }, true},
      {"title with a trailing blank", [](auto& s) { s.title = "Lux "; }, true},
      {"other genre", [](auto& s) { s.genre = "Rock"; }, false},
      {"other id", [](auto& s) { s.id = 502; }, false},
      {"other artist address", [](auto& s) { s.artist.url = "elsewhere"; }, false},
      {"nothing else either", [](auto&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LFM::api_current_song stored = PlayingSong();
    stored.ends_at = Stamp(T - 42);  // due at T
    CurrentSong = stored;
    LFM::api_current_song fetched = stored;
    c.change(fetched);
    service->Set(SongPath, SongJson(fetched));
    SetClock(T);

    Tick();
    EXPECT_EQ(service->Count(SongPath), 1);
    if (c.is_new) {
      EXPECT_EQ(Describe(CurrentSong), Describe(fetched));
      EXPECT_EQ(Events, std::vector<Seen>{NewCurrentSong()});
    } else {
      EXPECT_EQ(Describe(CurrentSong), Describe(stored));
      EXPECT_TRUE(Events.empty());
      Tick();  // the stored song is still due: the next tick asks again
      EXPECT_EQ(service->Count(SongPath), 2);
      EXPECT_TRUE(Events.empty());
    }
  }
}

TEST_F(TrackerTest, AFailedSongRequestKeepsTheSongAndAsksAgain) {
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {"<html><body>Bad Gateway</body></html>", 502},
      {R"({"error": "Service Unavailable", "status": 503})", 503},
      {R"({"error": "Station not found"})", 404},
      {SongJson(PlayingSong()), 500},  // even a whole song is no answer with an error status
      {"", 200},
      {"{\"title\": ", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    SetUp();
    LFM::api_current_song stored = PlayingSong();
    stored.ends_at = Stamp(T - 3600);
    CurrentSong = stored;
    service->Set(SongPath, c.body, c.status);
    SetClock(T);
    Tick();
    Tick();
    EXPECT_EQ(service->Count(SongPath), 2);
    EXPECT_EQ(Describe(CurrentSong), Describe(stored));
    EXPECT_TRUE(Events.empty());
  }
}

// The same artist, album and title announced with new times (a repeat, a set that runs on): the
// new times are taken without a redraw, so the rule waits for the new end: one request per
// announcement, not one per tick.
TEST_F(TrackerTest, TheSameSongWithNewTimesTakesTheTimesWithoutARedraw) {
  struct Case {
    const char* name;
    std::string started_at, ends_at;  // of the repeated song
    int64_t clock;                    // of the tick after it was fetched
    int want_requests;                // over both ticks
  } cases[] = {
      {"a repeat", Stamp(T - 5), Stamp(T + 180), T + 1, 1},
      {"announced longer", Stamp(T - 300), Stamp(T + 600), T + 1, 1},
      {"its new end reached", Stamp(T - 5), Stamp(T + 180), T + 180 + 42, 2},
      {"the same times again", Stamp(T - 300), Stamp(T - 42), T + 1, 2},  // still due
      {"with an unreadable end", Stamp(T - 5), "soon", T + 1, 1},         // the start holds it back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LFM::api_current_song stored = PlayingSong();
    stored.started_at = Stamp(T - 300);
    stored.ends_at = Stamp(T - 42);  // due at T
    CurrentSong = stored;
    LFM::api_current_song repeated = stored;
    repeated.id = 999;  // the fields nobody reads stay as they were
    repeated.started_at = c.started_at;
    repeated.ends_at = c.ends_at;
    service->Set(SongPath, SongJson(repeated));

    SetClock(T);
    Tick();
    LFM::api_current_song want = stored;
    want.started_at = c.started_at;
    want.ends_at = c.ends_at;
    EXPECT_EQ(Describe(CurrentSong), Describe(want));
    SetClock(c.clock);
    Tick();
    EXPECT_EQ(service->Count(SongPath), c.want_requests);
    EXPECT_TRUE(Events.empty()) << "the rows on display stay as they are";
  }
}

// An end more than a week after the service clock is taken for a mistake: the song is asked for
// again once a minute, not never. A long programme's end, a day or more ahead, is waited for.
TEST_F(TrackerTest, AnEndFarAheadIsCheckedOnceAMinute) {
  const int64_t Day = 24 * 60 * 60;
  const int64_t Week = 7 * Day;
  struct Case {
    const char* name;
    std::string ends_at;
    std::vector<int64_t> clocks;  // of the ticks after the song was fetched at T
    int want_requests;            // the first fetch included
  } cases[] = {
      {"year 9999, ticks within the minute", "9999-12-31 23:59:59", {T + 1, T + 30, T + 59}, 1},
      {"year 9999, a minute later", "9999-12-31 23:59:59", {T + 30, T + 60, T + 61, T + 119}, 2},
      {"year 9999, minute after minute", "9999-12-31 23:59:59", {T + 60, T + 120, T + 180}, 4},
      {"year 9999, the clock went back", "9999-12-31 23:59:59", {T - 3600, T - 3599}, 2},
      {"a week and two minutes ahead", Stamp(T + Week + 120), {T + 59, T + 60}, 2},
      {"exactly a week ahead: the usual rule", Stamp(T + Week), {T + 60, T + 3600}, 1},
      {"25 hours ahead: the usual rule", Stamp(T + 25 * 3600), {T + 60, T + Day}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LFM::api_current_song song = PlayingSong();
    song.ends_at = c.ends_at;
    service->Set(SongPath, SongJson(song));
    SetClock(T);
    Tick();  // nothing stored yet: fetched
    ASSERT_EQ(CurrentSong.ends_at, c.ends_at);
    for (const int64_t clock : c.clocks) {
      SetClock(clock);
      Tick();
    }
    EXPECT_EQ(service->Count(SongPath), c.want_requests);
    EXPECT_EQ(Events.size(), 1u) << "only the first fetch was news";
  }
}

TEST_F(TrackerTest, AnAnswerWithoutTheMembersEmptiesTheDisplayedSong) {
  LFM::api_current_song stored = PlayingSong();
  stored.ends_at = Stamp(T - 3600);
  CurrentSong = stored;
  service->Set(SongPath, R"({"error": "no song"})");
  SetClock(T);

  Tick();
  EXPECT_EQ(Describe(CurrentSong), Describe(LFM::api_current_song{}));
  EXPECT_EQ(Events, std::vector<Seen>{NewCurrentSong()});

  Tick();  // empty times parse to -1: asked again, but an empty song is no news
  EXPECT_EQ(service->Count(SongPath), 2);
  EXPECT_EQ(Events.size(), 1u);
}

// After the machine woke up the song is asked for at once, whatever its end says: a tick starts
// now, or the one under way asks for it; a clock that cannot be read keeps the wish for the next
// tick. It is asked for once, not at every tick after.
TEST_F(TrackerTest, AskingForTheSongNowAsksOnceAtTheNextReadableClock) {
  struct Case {
    const char* name;
    bool tick_under_way;    // a tick had started and waits for the clock
    bool clock_unreadable;  // the first clock read after the wish fails
  } cases[] = {
      {"no tick under way", false, false},
      {"a tick under way", true, false},
      {"the clock unreadable at first", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    CurrentSong = PlayingSong();  // ends at T + 115 (+ 42): never due here
    service->Set(SongPath, SongJson(PlayingSong()));
    if (c.clock_unreadable) {
      service->Set("/time", "<html><body>Bad Gateway</body></html>", 502);
    } else {
      SetClock(T);
    }
    if (c.tick_under_way) OnPollTimer();
    AskForSongNow();
    ASSERT_TRUE(TimerTickHeld(MainWindow, PollTimer)) << "a tick runs at once";
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000)) << "the tick never ended";
    DrainEvents();
    EXPECT_EQ(service->Count("/time"), 1) << "one tick, not two";
    EXPECT_EQ(service->Count(SongPath), c.clock_unreadable ? 0 : 1);
    SetClock(T + 1);
    Tick();
    Tick();
    EXPECT_EQ(service->Count(SongPath), 1);
    EXPECT_TRUE(Events.empty()) << "the same song: nothing new";
  }
}

// The poll timer with the real tracker. A tick ends when its last answer has been taken in; a
// tick that ends within its interval is followed by the next an interval after it started, one
// that overran by the next a short rest after it ended, never while one runs; ticks that fell
// due meanwhile are dropped, not made up for: one clock request per tick.
TEST_F(TrackerTest, TicksStartAnIntervalApartOrRestBrieflyAfterAnOverrun) {
  struct Tick {
    Clock::time_point start, end;
  };
  static std::vector<Tick> ticks;
  static int overlapping;
  for (const int delay_ms : {300, 2000}) {
    SCOPED_TRACE("clock answered after " + std::to_string(delay_ms) + " ms");
    SetUp();
    ticks.clear();
    overlapping = 0;
    CurrentSong = PlayingSong();  // not due: each tick asks only for the clock
    service->Set("/time", "\"" + Stamp(T) + "+01:00\"", 200, {{"delay", delay_ms / 1000.0}});
    BindTimerEvent(
        [] {
          if (TimerTickHeld(MainWindow, PollTimer)) ++overlapping;
          ticks.push_back({Clock::now(), {}});
          OnPollTimer();
        },
        MainWindow, PollTimer);
    StartTimer(MainWindow, PollTimer, PollIntervalMs);
    // The end of a tick is seen as the main loop returns from the dispatch that ended it.
    const auto give_up = Clock::now() + std::chrono::seconds(40);
    while (Clock::now() < give_up &&
           !(ticks.size() == 4 && ticks.back().end != Clock::time_point{})) {
      WaitEvent(100);
      if (!ticks.empty() && ticks.back().end == Clock::time_point{} &&
          !TimerTickHeld(MainWindow, PollTimer))
        ticks.back().end = Clock::now();
    }
    StopTimer(MainWindow, PollTimer);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(overlapping, 0);
    EXPECT_EQ(service->Count("/time"), 4) << "one clock request per tick, none queued";
    for (size_t i = 0; i < ticks.size(); ++i) {
      const auto took = ticks[i].end - ticks[i].start;
      EXPECT_GE(took, std::chrono::milliseconds(delay_ms)) << "tick " << i;
      if (i == 0) continue;
      EXPECT_GE(ticks[i].start, ticks[i - 1].end) << "tick " << i;
      // Timers never fire early; the millisecond covers reading the times a little late.
      if (delay_ms < PollIntervalMs) {
        const auto apart = ticks[i].start - ticks[i - 1].start;
        EXPECT_GE(apart, std::chrono::milliseconds(PollIntervalMs - 1)) << "tick " << i;
        EXPECT_LT(apart, std::chrono::milliseconds(PollIntervalMs + 200)) << "tick " << i;
      } else {
        const auto rest = ticks[i].start - ticks[i - 1].end;
        EXPECT_GE(rest, std::chrono::milliseconds(99)) << "tick " << i;
        EXPECT_LT(rest, std::chrono::milliseconds(600)) << "tick " << i;
      }
    }
  }
}

}  // namespace
