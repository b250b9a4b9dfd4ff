// The song tracker and the now-playing panel against every fault of the local station: each tick
// ends within the request time-outs and never keeps the GUI thread busy meanwhile, the display
// keeps the last good song or follows the rule for answers that parse, memory stays bounded, and
// once the station is well again the player shows its real song within two ticks, by itself.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/event_loop.h"
#include "../support/local_station.h"
#include "../support/song_records.h"
#include "../support/time_factor.h"
#include "app/start_up.h"
#include "app/tracker.h"
#include "base/text.h"
#include "ids/ids.h"
#include "net/lfm_requests.h"
#include "net/net.h"
#include "panels/now_playing.h"
#include "station/lfm.h"
#include "store/preferences.h"
#include "toolkit/controls.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string SongPath = "/station/ormelund-radio/current_song";

// Each request may take the client's whole-transfer limit (5 s); a tick makes at most two.
constexpr double TickBoundSeconds = 2 * 5.0 + 1.0;

// The longest the GUI thread may be kept busy at a time while a tick runs. The transfers run in
// the main loop: a request that hangs or crawls must not show here (it would be 3 to 5 s); what
// does is parsing and drawing, well below this under the sanitizers; times TEST_TIME_FACTOR, as a
// machine running the test command's two passes side by side delays any thread that way.
const double StallBoundSeconds = 1.0 * TestTimeFactor();

// Ticks this far apart: at the station's 200-fold time scale that is a minute of station time,
// more than a short song plus the stream delay, so the song on display is due again at each tick.
constexpr int TickSpacingMs = 300;
// The station's service alone: every fault here is one of its answers, none needs the stream.
constexpr const char* StationSettings = "STATION_STREAM=off TIME_SCALE=200 SONG_LENGTHS=5";

// A song the station never names: while it stays on display, the player has not taken anything
// from a faulty answer; once it is replaced by a song of the playlist, the player has recovered.
// It is long over: the next readable clock asks again.
LFM::api_current_song LastGoodSong() {
  return SongRecord("The last good song", "Somebody Else", "Before the fault",
                    "2000-01-01 00:00:00+01:00", "2000-01-01 00:03:00+01:00");
}

std::string Describe(const LFM::api_current_song& s) {
  return "title=" + LeftText(s.title, 60) + " album=" + s.album + " artist=" + s.artist.name +
         " started_at=" + s.started_at + " ends_at=" + s.ends_at + " id=" + std::to_string(s.id);
}

size_t Characters(const std::string& text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Resident memory of this process in KiB.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

struct Redraw {
  int control;
  int64_t type;
  intptr_t data;
};
std::vector<Redraw> Redraws;
double HandlerSeconds = 0;

// The main loop's polls, watched: the time between the return of one poll and the start of the
// next is time in which the GUI thread was busy and answered nothing.
GPollFunc LoopPoll = nullptr;
Clock::time_point PollReturned;
double LongestStall = 0;

gint WatchedPoll(GPollFD* fds, guint count, gint timeout) {
  LongestStall =
      std::max(LongestStall, std::chrono::duration<double>(Clock::now() - PollReturned).count());
  const gint ready = LoopPoll(fds, count, timeout);
  PollReturned = Clock::now();
  return ready;
}

// The panel's handler, watched: which events reach it and how long it keeps the thread.
void OnNowPlayingWatched() {
  Redraws.push_back({CurrentEventControl(), CurrentEventType(), CurrentEventData()});
  const auto start = Clock::now();
  OnNowPlayingEvent();
  HandlerSeconds += std::chrono::duration<double>(Clock::now() - start).count();
}

class FaultTest : public testing::Test {
 protected:
  static inline LocalStation* station = nullptr;
  static inline nlohmann::json playlist;
  static inline std::string saved_host, saved_ca_file;

  static void SetUpTestSuite() {
    LoopPoll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, WatchedPoll);
    saved_host = ApiHost;
    saved_ca_file = CaFile;
    station = new LocalStation;
    if (!station->Start(StationSettings)) return;
    std::ifstream file(std::string(TEST_SOURCE_DIR) + "/../tools/station/playlist.json");
    playlist = nlohmann::json::parse(file, nullptr, false);
  }
  static void TearDownTestSuite() {
    g_main_context_set_poll_func(nullptr, LoopPoll);
    delete station;
    station = nullptr;
    ApiHost = saved_host;
    CaFile = saved_ca_file;
  }

  void SetUp() override {
    ASSERT_FALSE(station->folder.empty()) << "the local station did not start";
    ASSERT_TRUE(playlist.contains("songs"));
    ApiHost = station->Host();
    CaFile = station->CaFile();
    OpenNowPlayingCanvas();
    BindControl(CanvasNowPlaying, OnNowPlayingWatched);
    ShowWindow(MainWindow);
    AppSettings.MainStation = "ormelund-radio";
  }
  void TearDown() override {
    CloseAllWindows();
    CurrentSong = {};
    station->Fault("normal");
  }

  // The song on display as it was before a fault, drawn as the panel shows it.
  static void ShowLastGoodSong() {
    CurrentSong = LastGoodSong();
    ShowNowPlaying(CurrentSong, -1, true);
    DrainEvents();
    Redraws.clear();
  }

  struct TickFigures {
    double seconds = 0;  // from the tick's start to the end of its redraw
    double stall = 0;    // the longest the GUI thread was busy at a time meanwhile
  };

  // One poll tick as the timer gives it: the events that came meanwhile are dispatched until the
  // tick is due, then the handler runs and the main loop carries the tick to its end, then the
  // redraw it posted runs.
  static TickFigures Tick() {
    static Clock::time_point last;
    while (Clock::now() < last + std::chrono::milliseconds(TickSpacingMs)) WaitEvent(5);
    last = Clock::now();
    HandlerSeconds = 0;
    PollReturned = last;
    LongestStall = 0;
    OnPollTimer();
    EXPECT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, static_cast<int>(TickBoundSeconds * 1000)))
        << "the tick did not end";
    DrainEvents();
    LongestStall =
        std::max(LongestStall, std::chrono::duration<double>(Clock::now() - PollReturned).count());
    return {std::chrono::duration<double>(Clock::now() - last).count(), LongestStall};
  }

  // True when the song on display is the playlist's song of that title, artist and album.
  static bool IsPlaylistSong(const LFM::api_current_song& song) {
    for (const auto& entry : playlist["songs"])
      if (entry["title"] == song.title && entry["album"] == song.album &&
          entry["artist"]["name"] == song.artist.name)
        return true;
    return false;
  }
};

// What a fault does to the display, by the tracker's rule.
enum class Effect {
  ClockFails,  // no clock, so no song request: the last good song stays, nothing is redrawn
  SongFails,   // the song request fails at every tick: the last good song stays
  Emptied,     // a JSON answer without the members: the display empties, redrawn once
  Taken,       // an answer with a song in it: the song on display is replaced and redrawn
};

struct Row {
  const char* fault;
  const char* only;  // "time", "song" or "" for the resources the fault names itself
  Effect effect;
  int ticks;
  std::function<void(const LFM::api_current_song&)> check = nullptr;
};

TEST_F(FaultTest, EveryFaultIsSurvivedAndThePlayerRecoversByItself) {
  auto playlist_song = [](const LFM::api_current_song& s) {
    EXPECT_TRUE(IsPlaylistSong(s)) << Describe(s);
  };
  const Row rows[] = {
      {"down", "", Effect::ClockFails, 2},
      {"hang", "time", Effect::ClockFails, 1},
      {"hang", "song", Effect::SongFails, 1},
      {"slow", "time", Effect::ClockFails, 1},
      {"slow", "song", Effect::SongFails, 1},
      {"reset", "time", Effect::ClockFails, 2},
      {"reset", "song", Effect::SongFails, 2},
      {"big", "time", Effect::ClockFails, 2},
      {"big", "song", Effect::SongFails, 2},
      {"empty", "time", Effect::ClockFails, 2},
      {"empty", "song", Effect::SongFails, 2},
      {"redirect-loop", "time", Effect::ClockFails, 2},
      {"redirect-loop", "song", Effect::SongFails, 2},
      {"redirect-http", "time", Effect::ClockFails, 2},
      {"redirect-http", "song", Effect::SongFails, 2},
      {"error500", "time", Effect::ClockFails, 2},
      {"error500", "song", Effect::SongFails, 2},
      {"error503", "time", Effect::ClockFails, 2},
      {"error503", "song", Effect::SongFails, 2},
      {"untrusted-certificate", "", Effect::ClockFails, 2},
      {"json-array", "time", Effect::ClockFails, 2},
      {"json-array", "song", Effect::Emptied, 2},
      {"json-string", "", Effect::Emptied, 2},
      {"nulls", "", Effect::Emptied, 2},
      {"wrong-types", "", Effect::Emptied, 2},
      {"invalid-utf8", "", Effect::Taken, 2,
       [](const LFM::api_current_song& s) {
         EXPECT_TRUE(s.title.starts_with("Fj")) << s.title;
         EXPECT_EQ(DecodeUtf8(s.title), s.title) << "the title is well-formed UTF-8";
         EXPECT_NE(s.title.find("\xEF\xBF\xBD"), std::string::npos) << "bad bytes become U+FFFD";
       }},
      {"huge-title", "", Effect::Taken, 2,
       [](const LFM::api_current_song& s) { EXPECT_EQ(Characters(s.title), 100000u); }},
      {"mixed-case", "", Effect::Taken, 2, playlist_song},
      {"bad-ends-at", "", Effect::Taken, 2,
       [&](const LFM::api_current_song& s) {
         playlist_song(s);
         EXPECT_EQ(s.ends_at, "when it is over");
       }},
      {"title-newline", "", Effect::Taken, 2,
       [&](const LFM::api_current_song& s) {
         EXPECT_TRUE(s.title.ends_with("\nLive")) << s.title;
       }},
      {"same-song", "", Effect::Taken, 2,
       [&](const LFM::api_current_song& s) { EXPECT_EQ(s.title, playlist["songs"][0]["title"]); }},
      {"clock-t", "", Effect::ClockFails, 2},
      {"clock-before-1970", "", Effect::ClockFails, 2},
      {"clock-garbage", "", Effect::ClockFails, 2},
      {"clock-bare", "", Effect::Taken, 2, playlist_song},
  };
  const std::string other_ca = station->folder + "/other-ca.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                         "-nodes -keyout '" +
                         station->folder + "/other-ca.key' -out '" + other_ca +
                         "' -days 2 -subj '/CN=Unrelated authority' 2>/dev/null")
                            .c_str()),
            0);

  for (const Row& row : rows) {
    const std::string name = std::string(row.fault) + (*row.only ? " on " : "") + row.only;
    SCOPED_TRACE(name);
    ASSERT_TRUE(station->Fault("normal"));
    ASSERT_TRUE(station->ResetCounts());
    ShowLastGoodSong();
    if (name == "untrusted-certificate") {
      CaFile = other_ca;
    } else {
      ASSERT_TRUE(station->Fault(row.fault, row.only));
    }

    double longest = 0, stall = 0;
    for (int i = 0; i < row.ticks; ++i) {
      const TickFigures tick = Tick();
      longest = std::max(longest, tick.seconds);
      stall = std::max(stall, tick.stall);
    }
    EXPECT_LE(longest, TickBoundSeconds);
    EXPECT_LT(stall, StallBoundSeconds) << "the GUI thread was kept busy";
    CaFile = station->CaFile();
    const int song_requests = station->Count(SongPath);

    switch (row.effect) {
      case Effect::ClockFails:
      case Effect::SongFails:
        if (row.effect == Effect::ClockFails) {
          EXPECT_EQ(song_requests, 0);
        } else {
          // Each tick asked; a redirect loop is followed ten times, then given up.
          EXPECT_GE(song_requests, row.ticks);
          EXPECT_LE(song_requests, 11 * row.ticks);
        }
        EXPECT_EQ(Describe(CurrentSong), Describe(LastGoodSong()));
        EXPECT_TRUE(Redraws.empty());
        break;
      case Effect::Emptied:
        EXPECT_EQ(CurrentSong.artist.name + CurrentSong.album + CurrentSong.title, "")
            << Describe(CurrentSong);
        EXPECT_EQ(Redraws.size(), 1u) << "an empty song is news once";
        break;
      case Effect::Taken:
        row.check(CurrentSong);
        EXPECT_GE(Redraws.size(), 1u);
        break;
    }
    for (const Redraw& r : Redraws) {
      EXPECT_EQ(r.control, CanvasNowPlaying);
      EXPECT_EQ(r.type, EventTypeRedraw);
      EXPECT_EQ(r.data, 0) << "the redraw carries nothing";
    }

    // Well again: the real song is back within two ticks, and drawn.
    ASSERT_TRUE(station->Fault("normal"));
    Redraws.clear();
    int ticks = 0;
    while (ticks < 2 && !IsPlaylistSong(CurrentSong)) {
      const TickFigures tick = Tick();
      longest = std::max(longest, tick.seconds);
      stall = std::max(stall, tick.stall);
      ++ticks;
    }
    EXPECT_LT(stall, StallBoundSeconds) << "the GUI thread was kept busy";
    EXPECT_TRUE(IsPlaylistSong(CurrentSong)) << Describe(CurrentSong);
    if (ticks > 0) {
      EXPECT_FALSE(Redraws.empty()) << "the recovered song was not drawn";
    }
    std::printf("%-28s longest tick %.2f s, longest stall %.1f ms, recovered after %d tick(s)\n",
                name.c_str(), longest, stall * 1000, ticks);
  }
}

TEST_F(FaultTest, MemoryStaysBoundedOverManyFaultyTicks) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory in quarantine; its leak check covers this "
                  "build instead";
#endif
  // The faults that make the client take in the most: bodies up to the cap, huge and broken
  // titles, redirects, answers that empty the display, and the well station between them.
  const std::pair<const char*, const char*> faults[] = {
      {"big", "song"},           {"huge-title", ""},   {"invalid-utf8", ""}, {"nulls", ""},
      {"redirect-loop", "song"}, {"error500", "song"}, {"wrong-types", ""},  {"normal", ""},
  };
  auto round = [&](int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (const auto& [fault, only] : faults) {
        ASSERT_TRUE(station->Fault(fault, only));
        for (int i = 0; i < 3; ++i) {
          CurrentSong = LastGoodSong();  // due at every tick: each tick asks for the song
          HandlerSeconds = 0;
          OnPollTimer();
          ASSERT_TRUE(
              WaitTimerTickEnd(MainWindow, PollTimer, static_cast<int>(TickBoundSeconds * 1000)));
          DrainEvents();
        }
      }
    }
  };
  round(2);  // warm-up: buffers and caches reach their working size
  const long before = ResidentKib();
  round(10);
  const long after = ResidentKib();
  const int ticks = 10 * static_cast<int>(std::size(faults)) * 3;
  std::printf("resident memory %ld KiB before, %ld KiB after %d more ticks (%+ld KiB)\n", before,
              after, ticks, after - before);
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 4096) << "resident memory grew with the ticks";
}

}  // namespace
