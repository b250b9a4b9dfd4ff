// A poll tick on the real now-playing canvas: the countdown it draws is that of the song the same
// tick fetched, and the panel's redraw comes afterwards from the event queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/event_loop.h"
#include "../support/service_fixture.h"
#include "app/start_up.h"
#include "app/tracker.h"
#include "ids/ids.h"
#include "panels/now_playing.h"
#include "station/refresh_rule.h"
#include "store/preferences.h"
#include "toolkit/controls.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

constexpr int64_t T = 1709210096;  // 2024-02-29 12:34:56
const std::string SongPath = "/station/ormelund-radio/current_song";

class TrackerCountdownTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    OpenNowPlayingCanvas();
    CurrentSong = {};
    SongRequestedAt = -1;
    AppSettings.MainStation = "ormelund-radio";
    DispatchControlEventNow(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  }
  void TearDown() override {
    CloseAllWindows();
    CurrentSong = {};
  }
  // The pixels of the countdown row.
  static std::vector<uint32_t> CountdownRow() {
    std::vector<uint32_t> row;
    for (int y = 100; y < 120; ++y)
      for (int x = 105; x < 559; ++x)
        row.push_back(SurfacePixel(CanvasSurface(CanvasNowPlaying), x, y));
    return row;
  }
  // The service's clock, and its current song (always the same one) with these times.
  static void Answer(const std::string& clock, const std::string& started_at,
                     const std::string& ends_at) {
    service->Set("/time", "\"" + clock + "\"");
    service->Set(SongPath, R"({"title": "Lux", "artist": {"name": "Hedda"}, "album": "Nordlicht",)"
                           R"( "started_at": ")" +
                               started_at + R"(", "ends_at": ")" + ends_at + R"("})");
  }
  // One tick of the poll timer, carried by the main loop to its end; the redraw it posted is
  // still waiting.
  static void Tick() {
    OnPollTimer();
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000));
  }
};

TEST_F(TrackerCountdownTest, TheTickDrawsTheTimeLeftOfTheSongItJustFetched) {
  // Ends 33 s after the clock: 33 + 42 = 75 s left, "01 : 15".
  Answer("2024-02-29 12:34:56", "2024-02-29 12:31:00", "2024-02-29 12:35:29");
  const std::vector<uint32_t> empty_row = CountdownRow();

  Tick();
  ASSERT_EQ(CurrentSong.title, "Lux");
  const std::vector<uint32_t> after_tick = CountdownRow();
  EXPECT_NE(after_tick, empty_row) << "the tick drew the new song's countdown";

  // The redraw the tick posted arrives afterwards, from the queue, and erases the value; the
  // same value drawn directly then gives the same pixels.
  DrainEvents();
  EXPECT_EQ(CountdownRow(), empty_row) << "the panel's redraw erases the value";
  DrawTimeLeft(SecondsLeft(CurrentSong, T, StreamDelay));
  EXPECT_EQ(CountdownRow(), after_tick);
}

// The service announces the song on display anew with new times: the countdown follows the new
// end at once, and the rows are not drawn again (no redraw erases the value).
TEST_F(TrackerCountdownTest, TheSameSongWithNewTimesMovesTheCountdown) {
  Answer("2024-02-29 12:34:56", "2024-02-29 12:31:00", "2024-02-29 12:34:00");
  Tick();
  DrainEvents();  // the redraw of the new song

  // Announced again, ending 75 s after the clock plus the delay ("01 : 15").
  Answer("2024-02-29 12:34:56", "2024-02-29 12:34:00", "2024-02-29 12:35:29");
  const std::vector<uint32_t> before = CountdownRow();
  Tick();
  DrainEvents();
  const std::vector<uint32_t> after = CountdownRow();
  EXPECT_NE(after, before) << "the countdown shows the new time left";
  EXPECT_EQ(CurrentSong.ends_at, "2024-02-29 12:35:29");
  // What the row shows is the time left of the new end, and it stayed after the events.
  DispatchControlEventNow(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  DrawTimeLeft(SecondsLeft(CurrentSong, T, StreamDelay));
  EXPECT_EQ(CountdownRow(), after);
  EXPECT_EQ(service->Count(SongPath), 2);
}

// An end more than a day after the service clock (the year 9999) gives no countdown: the row is
// left as it is instead of showing millions of hours.
TEST_F(TrackerCountdownTest, AnEndFarAheadLeavesTheRowAsItIs) {
  Answer("2024-02-29 12:34:56", "2024-02-29 12:31:00", "2024-02-29 12:35:29");
  Tick();  // draws 01 : 15 before the redraw erases it
  const std::vector<uint32_t> with_value = CountdownRow();
  DrainEvents();
  const std::vector<uint32_t> empty_row = CountdownRow();
  ASSERT_NE(with_value, empty_row);
  DrawTimeLeft(SecondsLeft(CurrentSong, T, StreamDelay));
  ASSERT_EQ(CountdownRow(), with_value);

  // The song is announced anew with an end in the year 9999.
  Answer("2024-02-29 12:37:00", "2024-02-29 12:35:29", "9999-12-31 23:59:59");
  Tick();
  DrainEvents();
  EXPECT_EQ(CurrentSong.ends_at, "9999-12-31 23:59:59");
  EXPECT_EQ(CountdownRow(), with_value) << "the row keeps what it showed";
  DispatchControlEventNow(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  Tick();
  EXPECT_EQ(CountdownRow(), empty_row) << "after a redraw the row stays empty";
}

}  // namespace
