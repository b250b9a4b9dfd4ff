// "Stop after this song" and the sleep timer with the real window, menu and player page (its
// stream missing: the page still says it plays, and takes the wishes), songs from a fake service
// one tick at a time: when the item may be ticked, the stop following a moved end, the fade that
// leaves the listener's volume alone, the listener's pause or play clearing it, the sleep timer's
// countdown, Off, and a deadline passed during a sleep (the page's own controls, which report as
// the wishes do, are left to the test against the local station); the indicator's texts as a table.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "../support/service_fixture.h"
#include "app/start_up.h"
#include "app/stop_timer.h"
#include "app/tracker.h"
#include "ids/ids.h"
#include "player/listener.h"
#include "player_support.h"
#include "store/preferences.h"
#include "toolkit/events.h"
#include "toolkit/menu.h"
#include "toolkit/testing.h"
#include "ui_support.h"

namespace {

const std::string StopSongPath = "/station/ormelund-radio/current_song";

// "YYYY-MM-DD hh:mm:ss" of seconds since 1970 (UTC), as the service writes its times.
std::string StopStamp(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

TEST(StopNoteTest, TellsWhatIsArmed) {
  struct Case {
    bool after_song;
    int64_t sleep_left;
    const char* text;
  };
  for (const Case& c : {Case{false, -1, ""}, Case{true, -1, "stops after this song"},
                        Case{true, 600, "stops after this song"}, Case{false, 0, "stops in 0:00"},
                        Case{false, 59, "stops in 0:59"}, Case{false, 754, "stops in 12:34"},
                        Case{false, 3599, "stops in 59:59"}, Case{false, 3600, "stops in 1:00:00"},
                        Case{false, 5399, "stops in 1:29:59"}})
    EXPECT_EQ(StopNoteText(c.after_song, c.sleep_left), c.text)
        << c.after_song << " " << c.sleep_left;
}

TEST(StopNoteTest, KnowsTheListenersEndOnlyOfASongWithABelievableEnd) {
  const int64_t clock = 1709200000;  // 2024-02-29 09:46:40
  struct Case {
    const char* what;
    LFM::api_current_song song;
    int64_t end;  // seconds, -1: none
  };
  LFM::api_current_song named;
  named.title = "Lux";
  LFM::api_current_song nameless = named;
  nameless.title = "";
  const auto with_end = [](LFM::api_current_song song, const std::string& end) {
    song.ends_at = end;
    return song;
  };
  for (const Case& c : {
           Case{"an end ahead", with_end(named, StopStamp(clock + 100)), clock + 142},
           Case{"an end past", with_end(named, StopStamp(clock - 100)), clock - 58},
           Case{"no name", with_end(nameless, StopStamp(clock + 100)), -1},
           Case{"no end", with_end(named, ""), -1},
           Case{"an unreadable end", with_end(named, "soon"), -1},
           Case{"an end a week ahead", with_end(named, StopStamp(clock + 8 * 24 * 3600)), -1},
       })
    EXPECT_EQ(ListenerEndMicroseconds(c.song, clock * 1000000, 42),
              c.end < 0 ? -1 : c.end * 1000000)
        << c.what;
}

class StopPlanTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    folder_ = MakeTempFolder();
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    StartPlayerWindow(96, 100, 100);
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000));
    StopTimer(MainWindow, PollTimer);
    AppSettings.MainStation = "ormelund-radio";
    CurrentSong = {};
    SongRequestedAt = -1;
    ASSERT_TRUE(PumpUntil([] { return Listener.playback == Playback::Playing; }, 10000));
    // Each test's clock starts an hour after the last one's, so that the tracker takes it at once,
    // and runs on in real time, so that it never seems set back.
    static int64_t clock = 1709200000;
    clock += 3600;
    clock_ = clock;
    start_ = std::chrono::steady_clock::now();
    service->Set(StopSongPath, "<html><body>Bad Gateway</body></html>", 502);
    Tick();
  }
  void TearDown() override {
    CloseAllWindows();
    CurrentSong = {};
    unsetenv("ORMELUND_TIME_SCALE");
    RemoveFolder(folder_);
  }

  // A tick that asks for the song, the service's clock answer running with the real time.
  void Tick() const {
    const auto passed = std::chrono::steady_clock::now() - start_;
    service->Set(
        "/time",
        "\"" +
            StopStamp(clock_ + std::chrono::duration_cast<std::chrono::seconds>(passed).count()) +
            "\"");
    AskForSongNow();
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000));
  }

  // The service clock now, in whole seconds.
  static int64_t ClockNow() { return ServiceClockMicroseconds() / 1000000; }

  // A tick whose answer is the song `title` ("": a record without a name), heard until `end_in`
  // seconds from the service clock now (its ends_at 42 s before), started at `started_at`
  // (seconds; 0: a minute ago). Returns its start.
  int64_t PlaySong(const std::string& title, int64_t end_in, int64_t started_at = 0) const {
    const int64_t now = ClockNow();
    if (!started_at) started_at = now - 60;
    const std::string name = title.empty() ? "" : "Hedda";
    service->Set(StopSongPath,
                 SongJson(SongRecord(title, name, title.empty() ? "" : "Nordlicht",
                                     StopStamp(started_at), StopStamp(now + end_in - 42))));
    Tick();
    EXPECT_EQ(CurrentSong.title, title);
    return started_at;
  }
  // Microseconds until the listener hears the end of the song on display.
  static int64_t EndLeft() {
    return ListenerEndMicroseconds(CurrentSong, ServiceClockMicroseconds(), StreamDelay) -
           ServiceClockMicroseconds();
  }

  static bool Sensitive(int item) {
    RefreshStopItems();
    return gtk_widget_get_sensitive(MenuItemWidget(item));
  }
  // Chooses the item as a click does.
  static void Choose(int item) {
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItemWidget(item)));
    PumpEvents(10);
  }
  static double PageVolume() { return PageNumber("document.getElementById('stream').volume"); }
  static bool PausedWithin(int ms) {
    return PumpUntil([] { return Listener.playback == Playback::Paused; }, ms);
  }

  std::string folder_;
  int64_t clock_ = 0;
  std::chrono::steady_clock::time_point start_;
};

TEST_F(StopPlanTest, TheItemNeedsASongWithAKnownEnd) {
  EXPECT_EQ(MenuItemText(MenuItemStopAfterSong), "Stop after this song");
  EXPECT_FALSE(Sensitive(MenuItemStopAfterSong)) << "the placeholders show";
  PlaySong("Lux", 100);
  EXPECT_TRUE(Sensitive(MenuItemStopAfterSong));
  PlaySong("Nox", -30);
  EXPECT_FALSE(Sensitive(MenuItemStopAfterSong)) << "an end long past";
  PlaySong("Vela", 8 * 24 * 3600);
  EXPECT_FALSE(Sensitive(MenuItemStopAfterSong)) << "an end beyond belief";
  PlaySong("", 100);
  EXPECT_FALSE(Sensitive(MenuItemStopAfterSong)) << "a record without a name";
  PlaySong("Lux", 100);
  EXPECT_TRUE(Sensitive(MenuItemStopAfterSong));
  EXPECT_EQ(StopNote(), "") << "nothing armed";
  PauseListening();
  ASSERT_TRUE(PausedWithin(5000));
  EXPECT_FALSE(Sensitive(MenuItemStopAfterSong)) << "paused, there is nothing to stop";
}

// Armed with 8 s left; new times of the same song move the end 9 s on, and then another song comes
// with its end 4 s after that: the fade starts 6 s before it, the listener's volume stays, the
// player pauses at it and the page takes the listener's volume back.
TEST_F(StopPlanTest, TheStopFollowsAMovedEndAndFadesWithoutTheListenersVolume) {
  const int64_t started = PlaySong("Lux", 8);
  const auto t0 = std::chrono::steady_clock::now();
  Choose(MenuItemStopAfterSong);
  ASSERT_TRUE(MenuItemActive(MenuItemStopAfterSong));
  EXPECT_EQ(StopNote(), "stops after this song");
  PumpEvents(1000);
  PlaySong("Lux", 16, started);  // the same song runs on
  PumpUntil([] { return false; },
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 t0 + std::chrono::seconds(9) - std::chrono::steady_clock::now())
                                 .count()));
  EXPECT_EQ(Listener.playback, Playback::Playing) << "the first end went by";
  EXPECT_NEAR(PageVolume(), 0.5, 1e-3) << "no fade before the moved end";
  PlaySong("Nox", 12);  // another song, its end 4 s after the moved one
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(EndLeft());
  PumpEvents(2000);
  EXPECT_NEAR(PageVolume(), 0.5, 1e-3) << "no fade before the new song's last 6 s";
  // Within the fade: the element quieter, the listener's volume as it was.
  ASSERT_TRUE(PumpUntil([] { return PageVolume() < 0.3; }, 7000));
  EXPECT_NEAR(Listener.volume, 0.5, 1e-3);
  EXPECT_EQ(Listener.playback, Playback::Playing);
  ASSERT_TRUE(PausedWithin(8000));
  const auto late = std::chrono::steady_clock::now() - end;
  EXPECT_LT(std::abs(std::chrono::duration_cast<std::chrono::milliseconds>(late).count()), 1000)
      << "the pause comes at the end";
  EXPECT_NEAR(Listener.volume, 0.5, 1e-3);
  EXPECT_FALSE(MenuItemActive(MenuItemStopAfterSong)) << "one-shot";
  EXPECT_EQ(StopNote(), "");
  EXPECT_TRUE(PumpUntil([] { return std::abs(PageVolume() - 0.5) < 1e-3; }, 3000))
      << "paused, the element has the listener's volume back";
}

TEST_F(StopPlanTest, TheListenersPauseOrPlayClearsIt) {
  PlaySong("Lux", 100);
  struct Way {
    const char* what;
    void (*act)();
    Playback after;
  };
  // Each way starts from where the last left the player; the last arms while paused.
  for (const Way& way : {
           Way{"a pause wish", [] { PauseListening(); }, Playback::Paused},
           Way{"a play wish", [] { Listen(); }, Playback::Playing},
       }) {
    if (way.after == Playback::Paused) {
      Listen();
      ASSERT_TRUE(PumpUntil([] { return Listener.playback == Playback::Playing; }, 5000));
    }
    // The page's reports of the last way settle first (on a loaded machine a late one came
    // after the item was ticked, and counted as the listener's own change).
    PumpEvents(1000);
    Choose(MenuItemStopAfterSong);
    ASSERT_TRUE(MenuItemActive(MenuItemStopAfterSong)) << way.what;
    way.act();
    EXPECT_TRUE(PumpUntil([&] { return Listener.playback == way.after; }, 5000)) << way.what;
    EXPECT_TRUE(PumpUntil([] { return !MenuItemActive(MenuItemStopAfterSong); }, 2000)) << way.what;
    EXPECT_EQ(StopNote(), "") << way.what;
  }
  // Unticked by the listener: nothing happens at the end.
  Listen();
  ASSERT_TRUE(PumpUntil([] { return Listener.playback == Playback::Playing; }, 5000));
  PlaySong("Nox", 3);
  Choose(MenuItemStopAfterSong);
  Choose(MenuItemStopAfterSong);
  EXPECT_FALSE(MenuItemActive(MenuItemStopAfterSong));
  PumpEvents(4000);
  EXPECT_EQ(Listener.playback, Playback::Playing);
  EXPECT_NEAR(PageVolume(), 0.5, 1e-3);
}

// The sleep timer at 100 times its speed: 15 minutes are 9 s.
TEST_F(StopPlanTest, TheSleepTimerCountsStopsAndIsCancelled) {
  setenv("ORMELUND_TIME_SCALE", "100", 1);
  EXPECT_EQ(MenuItemText(MenuItemSleep), "Sleep timer");
  const char* const texts[] = {"Off", "15 minutes", "30 minutes", "60 minutes", "90 minutes"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(MenuItemText(MenuItemSleepOff + i), texts[i]);
    EXPECT_EQ(MenuItemActive(MenuItemSleepOff + i), i == 0) << texts[i];
  }
  const auto only = [](int item) {
    for (int i = MenuItemSleepOff; i < MenuItemSleepOff + 5; ++i)
      if (MenuItemActive(i) != (i == item)) return false;
    return true;
  };
  // 90 minutes: 54 s here.
  Choose(MenuItemSleepOff + 4);
  EXPECT_TRUE(only(MenuItemSleepOff + 4));
  EXPECT_TRUE(StopNote() == "stops in 0:54" || StopNote() == "stops in 0:53") << StopNote();
  Choose(MenuItemSleepOff + 4);  // the one chosen stays chosen
  EXPECT_TRUE(only(MenuItemSleepOff + 4));
  Choose(MenuItemSleepOff);
  EXPECT_TRUE(only(MenuItemSleepOff));
  EXPECT_EQ(StopNote(), "");

  // Off cancels: nothing happens at the deadline.
  Choose(MenuItemSleepOff + 1);
  EXPECT_TRUE(PumpUntil([] { return StopNote() == "stops in 0:07"; }, 3000)) << StopNote();
  Choose(MenuItemSleepOff);
  PumpEvents(8000);
  EXPECT_EQ(Listener.playback, Playback::Playing);
  EXPECT_EQ(StopNote(), "");

  // Run out without a song's end: the fade starts at once and the player pauses 6 s later.
  Choose(MenuItemSleepOff + 1);
  ASSERT_TRUE(PumpUntil([] { return StopNote() == "stops after this song"; }, 11000));
  EXPECT_TRUE(MenuItemActive(MenuItemStopAfterSong));
  EXPECT_TRUE(only(MenuItemSleepOff));
  EXPECT_TRUE(PumpUntil([] { return PageVolume() < 0.4; }, 3000));
  EXPECT_EQ(Listener.playback, Playback::Playing);
  EXPECT_TRUE(PausedWithin(7000));
  EXPECT_EQ(StopNote(), "");
  EXPECT_NEAR(Listener.volume, 0.5, 1e-3);
}

TEST_F(StopPlanTest, ADeadlinePassedDuringASleepStopsAtOnceOnWaking) {
  setenv("ORMELUND_TIME_SCALE", "100", 1);
  PlaySong("Lux", 600);
  Choose(MenuItemSleepOff + 1);
  NoteSleepForStopPlan(true);
  PumpEvents(10000);  // past the deadline; asleep nothing is judged
  EXPECT_EQ(Listener.playback, Playback::Playing);
  NoteSleepForStopPlan(false);
  EXPECT_TRUE(PausedWithin(1500)) << "at once, without waiting for the song's end";
  EXPECT_TRUE(PumpUntil([] { return StopNote().empty(); }, 1000)) << StopNote();
  EXPECT_FALSE(MenuItemActive(MenuItemStopAfterSong));
  EXPECT_TRUE(MenuItemActive(MenuItemSleepOff));

  // The listener's pause ends a sleep timer; their play leaves one counting.
  Choose(MenuItemSleepOff + 2);
  Listen();
  ASSERT_TRUE(PumpUntil([] { return Listener.playback == Playback::Playing; }, 5000));
  EXPECT_TRUE(MenuItemActive(MenuItemSleepOff + 2));
  PauseListening();
  ASSERT_TRUE(PausedWithin(5000));
  EXPECT_TRUE(PumpUntil([] { return MenuItemActive(MenuItemSleepOff); }, 2000));
  EXPECT_EQ(StopNote(), "");
}

}  // namespace
