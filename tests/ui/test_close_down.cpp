// The end of the program while work is still under way: the close button ends it at once, with
// a poll tick's request hanging on the wire and another timer's tick already due; neither that
// tick nor anything else runs once close-down has begun. And a press on close that follows a move
// of the window at once still saves the new place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "../support/service_fixture.h"
#include "app/app.h"
#include "app/start_up.h"
#include "ids/ids.h"
#include "net/net.h"
#include "store/preferences.h"
#include "toolkit/events.h"
#include "toolkit/testing.h"
#include "ui_support.h"

namespace {

class CloseDownTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    folder_ = MakeTempFolder();
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    CloseAllWindows();
    PlatformSetDpi(96, 96);
    RemoveFolder(folder_);
  }
  std::string folder_;
};

// Exit codes of the child when something ran that must not have.
constexpr int TickRan = 9;
constexpr int PanelRedrawn = 8;
// Exit codes of the child when the scene was not set: each names what was missing, as an
// assertion's return from a death test's statement says only that it returned.
constexpr int NoClockRequest = 5;
constexpr int TickNotHeld = 6;
constexpr int NotOneTransfer = 7;

TEST_F(CloseDownTest, NothingRunsOnceItBeginsAndNoTransferIsWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ShareFolderWithChildren(folder_);
  EXPECT_EXIT(
      {
        service->Set("/time", "", 200, {{"mode", "hang"}});
        StartPlayerWindow(96, 100, 100);
        // The poll timer's first tick: its clock request reaches the service and hangs there.
        // The bound is generous: on a loaded machine the window and its first tick take a while.
        if (!PumpUntil([] { return service->Count("/time") == 1; }, 30000)) _exit(NoClockRequest);
        if (!TimerTickHeld(MainWindow, PollTimer)) _exit(TickNotHeld);
        if (DownloadsInFlight() != 1) _exit(NotOneTransfer);
        // A redraw waits in the queue and another timer's tick falls due, both undispatched.
        BindControl(CanvasNowPlaying, [] { _exit(PanelRedrawn); });
        PostControlEvent(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
        BindTimerEvent([] { _exit(TickRan); }, MainWindow, 124);
        StartTimer(MainWindow, 124, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Waiting for the hanging request would take its 5 s time-out: the alarm ends that.
        alarm(3);
        SavePreferences();
        EndProgram();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/qmr/Ormelund-Radio/preferences.json"));
}

// The move and the press reach the program together: it reads the X events only after both were
// made, so the press comes before the idle moment in which the window's place used to be read.
TEST_F(CloseDownTest, APressOnCloseRightAfterAMoveSavesTheNewPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ShareFolderWithChildren(folder_);
  EXPECT_EXIT(
      {
        StartPlayerWindow(96, 100, 100);
        ASSERT_EQ(AppSettings.WindowX, 100);
        Shell("xdotool windowmove --sync " + std::to_string(MainWindowXid()) +
              " 300 200 mousemove " + std::to_string(300 + 684 + 20) + " " +
              std::to_string(200 + 12) + " mousedown 1");
        PumpEvents(3000);
        std::exit(7);
      },
      testing::ExitedWithCode(0), "");
  Shell("xdotool mouseup 1");
  AppSettings = {};
  AppSettings.Preferences = folder_ + "/qmr/Ormelund-Radio/";
  ASSERT_TRUE(LoadPreferences());
  EXPECT_EQ(AppSettings.WindowX, 300);
  EXPECT_EQ(AppSettings.WindowY, 200);
}

}  // namespace
