// A poll tick on the real now-playing canvas: the countdown it draws is that of the song the same
// tick fetched, and the panel's redraw comes afterwards from the event queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/service_fixture.h"
#include "app/ids.h"
#include "panels/now_playing.h"
#include "platform/controls.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "settings/preferences.h"
#include "station/tracker.h"
#include "ui_support.h"

namespace {

constexpr int64_t T = 1709210096;  // 2024-02-29 12:34:56

class TrackerCountdownTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    OpenNowPlayingCanvas();
    StreamDelay = 42;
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
};

TEST_F(TrackerCountdownTest, TheTickDrawsTheTimeLeftOfTheSongItJustFetched) {
  service->Set("/time", "\"2024-02-29 12:34:56\"");
  // Ends 33 s after the clock: 33 + 42 = 75 s left, "01 : 15".
  service->Set("/station/ormelund-radio/current_song",
               R"({"title": "Lux", "artist": {"name": "Hedda"}, "album": "Nordlicht",
                   "started_at": "2024-02-29 12:31:00", "ends_at": "2024-02-29 12:35:29"})");
  const std::vector<uint32_t> empty_row = CountdownRow();

  OnPollTimer();
  ASSERT_EQ(CurrentSong.title, "Lux");
  const std::vector<uint32_t> after_tick = CountdownRow();
  EXPECT_NE(after_tick, empty_row) << "the tick drew the new song's countdown";

  // The redraw the tick posted arrives afterwards, from the queue, and erases the value; the
  // same value drawn directly then gives the same pixels.
  for (int i = 0; i < 5; ++i) WaitEvent(1);
  EXPECT_EQ(CountdownRow(), empty_row) << "the panel's redraw erases the value";
  DrawTimeLeft(T);
  EXPECT_EQ(CountdownRow(), after_tick);
}

// The service announces the song on display anew with new times: the countdown follows the new
// end at once, and the rows are not drawn again (no redraw erases the value).
TEST_F(TrackerCountdownTest, TheSameSongWithNewTimesMovesTheCountdown) {
  const std::string song =
      R"({"title": "Lux", "artist": {"name": "Hedda"}, "album": "Nordlicht", "started_at": )";
  service->Set("/time", "\"2024-02-29 12:34:56\"");
  service->Set("/station/ormelund-radio/current_song",
               song + R"("2024-02-29 12:31:00", "ends_at": "2024-02-29 12:34:00"})");
  OnPollTimer();
  for (int i = 0; i < 5; ++i) WaitEvent(1);  // the redraw of the new song

  // Announced again, ending 75 s after the clock plus the delay ("01 : 15").
  service->Set("/station/ormelund-radio/current_song",
               song + R"("2024-02-29 12:34:00", "ends_at": "2024-02-29 12:35:29"})");
  const std::vector<uint32_t> before = CountdownRow();
  OnPollTimer();
  for (int i = 0; i < 5; ++i) WaitEvent(1);
  const std::vector<uint32_t> after = CountdownRow();
  EXPECT_NE(after, before) << "the countdown shows the new time left";
  EXPECT_EQ(CurrentSong.ends_at, "2024-02-29 12:35:29");
  // What the row shows is the time left of the new end, and it stayed after the events.
  DispatchControlEventNow(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  DrawTimeLeft(T);
  EXPECT_EQ(CountdownRow(), after);
  EXPECT_EQ(service->Count("/station/ormelund-radio/current_song"), 2);
}

// An end more than a day after the service clock (the year 9999) gives no countdown: the row is
// left as it is instead of showing millions of hours.
TEST_F(TrackerCountdownTest, AnEndFarAheadLeavesTheRowAsItIs) {
  service->Set("/time", "\"2024-02-29 12:34:56\"");
  service->Set("/station/ormelund-radio/current_song",
               R"({"title": "Lux", "artist": {"name": "Hedda"}, "album": "Nordlicht",
                   "started_at": "2024-02-29 12:31:00", "ends_at": "2024-02-29 12:35:29"})");
  OnPollTimer();  // draws 01 : 15 before the redraw erases it
  const std::vector<uint32_t> with_value = CountdownRow();
  const std::vector<uint32_t> empty_row = [] {
    for (int i = 0; i < 5; ++i) WaitEvent(1);
    return CountdownRow();
  }();
  ASSERT_NE(with_value, empty_row);
  DrawTimeLeft(T);
  ASSERT_EQ(CountdownRow(), with_value);

  // The song is announced anew with an end in the year 9999.
  service->Set("/time", "\"2024-02-29 12:37:00\"");
  service->Set("/station/ormelund-radio/current_song",
               R"({"title": "Lux", "artist": {"name": "Hedda"}, "album": "Nordlicht",
                   "started_at": "2024-02-29 12:35:29", "ends_at": "9999-12-31 23:59:59"})");
  const std::vector<uint32_t> before = CountdownRow();
  OnPollTimer();
  for (int i = 0; i < 5; ++i) WaitEvent(1);
  EXPECT_EQ(CurrentSong.ends_at, "9999-12-31 23:59:59");
  EXPECT_EQ(CountdownRow(), before) << "the row keeps what it showed";
  DispatchControlEventNow(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  OnPollTimer();
  EXPECT_EQ(CountdownRow(), empty_row) << "after a redraw the row stays empty";
}

}  // namespace
