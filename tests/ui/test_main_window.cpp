// The main window as the screen shows it: layout, colours, DPI scaling, refused close requests,
// recorded moves and the start-up failure path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "app/start_up.h"
#include "ids/ids.h"
#include "pictures.h"
#include "store/preferences.h"
#include "toolkit/controls.h"
#include "toolkit/dialog.h"
#include "toolkit/testing.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

// Opens the player window on the test display and compares what the screen, GTK and the window
// manager report with fixed numbers. Tests that need a window call Start themselves, after the
// fixture has pointed the configuration directory at a temporary folder. From there they read
// pixels or sizes, or send requests from outside through command-line tools and pump events until
// the effect can be seen. The last test runs the start-up failure in a child process, because that
// path ends the process.
constexpr uint32_t Dark = 0x212121;

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempFolder();
    // Has to precede Start, so that preferences are looked up in this test's folder and not in the
    // user's own.
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    CloseAllWindows();
    // The DPI outlives a test, so it goes back to 96 or the 144 DPI case would scale the windows
    // of later tests.
    PlatformSetDpi(96, 96);
    RemoveFolder(folder_);
  }
  // Not part of SetUp: one test must write its preferences file first, and another never opens a
  // window here.
  void Start(double dpi) { StartPlayerWindow(dpi); }
  std::string folder_;
};

TEST_F(MainWindowTest, PictureAt96DpiMatchesTheLayout) {
  Start(96);
  WindowPicture picture;
  TakeWindowPicture(&picture);
  ASSERT_NE(picture.pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(picture.pixbuf), 730);
  EXPECT_EQ(gdk_pixbuf_get_height(picture.pixbuf), 195);
  struct Point {
    int x, y;
    uint32_t colour;
    const char* what;
  };
  // Window pixels at 96 DPI. Sums are a button's left edge plus an offset: the minimise dash
  // covers x 648 to 657, so 658 is already background.
  const Point points[] = {
      {0, 0, Dark, "column 0, top"},
      {0, 24, Dark, "column 0, title bar"},
      {0, 194, Dark, "column 0, bottom"},
      {1, 1, CaptionGrey, "title label, left end"},
      {600, 2, CaptionGrey, "title label"},
      {629, 24, CaptionGrey, "title label, right end"},
      {632, 2, CaptionGrey, "minimise button at rest"},
      {630 + 18, 13, White, "minimise dash, left end"},
      {630 + 27, 13, White, "minimise dash, right end"},
      {630 + 28, 13, CaptionGrey, "beyond the dash"},
      {676, 12, CaptionGrey, "gap, left"},
      {683, 12, CaptionGrey, "gap, right"},
      {684, 0, CaptionGrey, "close button at rest"},
      {684 + 18, 8, White, "cross, top left"},
      {684 + 27, 17, White, "cross, bottom right"},
      {684 + 27, 8, White, "cross, top right"},
      {684 + 22, 8, CaptionGrey, "inside the cross"},
      {729, 24, CaptionGrey, "close button, right column"},
      {1, 25, CaptionGrey, "left frame, top"},
      {1, 194, CaptionGrey, "left frame, bottom"},
      {729, 100, CaptionGrey, "right frame"},
      {400, 194, CaptionGrey, "bottom frame"},
      {728, 194, CaptionGrey, "bottom frame, right end"},
      {2, 100, Dark, "inside the left frame"},
      {100, 25, Dark, "below the title bar"},
      {168, 100, Dark, "between logo and panel"},
      {700, 40, 0x000000, "now-playing panel background"},
  };
  for (const Point& point : points)
    EXPECT_EQ(picture.At(point.x, point.y), point.colour) << point.what;
  // The title text is drawn in its own colour somewhere on the label.
  bool title_text = false;
  // Looks for one pixel of the exact text colour, since the blended edges of glyphs have other
  // values; the scan ends at the first hit.
  for (int x = 1; x < 200 && !title_text; ++x)
    for (int y = 0; y < 25 && !title_text; ++y) title_text = picture.At(x, y) == 0xeaeaea;
  EXPECT_TRUE(title_text);
}

TEST_F(MainWindowTest, At144DpiControlsGrowWithTheScale) {
  Start(144);
  // The geometry stays in unscaled units, while GTK reports pixels: 730 * 1.5 = 1095, and 195 *
  // 1.5 = 292.5 rounds up to 293.
  WindowGeometry geometry = GetWindowGeometry(MainWindow);
  EXPECT_EQ(geometry.width, 730);
  EXPECT_EQ(geometry.height, 195);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(WindowWidget(MainWindow)), &width, &height);
  EXPECT_EQ(width, 1095);
  EXPECT_EQ(height, 293);
  GetControlPixelSize(CanvasClose, &width, &height);
  EXPECT_EQ(width, 69);
  EXPECT_EQ(height, 38);
  GtkAllocation allocation;
  gtk_widget_get_allocation(CanvasWidget(CanvasClose), &allocation);
  // The left edge is 684 * 1.5 = 1026; with the window's right edge at 1095 that leaves the width
  // of 69.
  EXPECT_EQ(allocation.x, 1026);
  EXPECT_EQ(allocation.y, 0);
}

TEST_F(MainWindowTest, CloseRequestFromTheWindowManagerIsRefused) {
  Start(96);
  ASSERT_EQ(Shell("wmctrl -i -c " + std::to_string(MainWindowXid())), 0);
  // The request arrives as an event, so without this second of pumping the checks would pass
  // before it was handled.
  PumpEvents(1000);
  ASSERT_TRUE(WindowExists(MainWindow));
  EXPECT_TRUE(gtk_widget_get_visible(WindowWidget(MainWindow)));
  EXPECT_NE(MainWindowXid(), 0u);
}

TEST_F(MainWindowTest, MovesAreRecordedInTheSettings) {
  Start(96);
  ASSERT_EQ(Shell("xdotool windowmove " + std::to_string(MainWindowXid()) + " 300 200"), 0);
  // The window manager moves the window asynchronously, so the settings are polled for up to five
  // seconds.
  EXPECT_TRUE(
      PumpUntil([] { return AppSettings.WindowX == 300 && AppSettings.WindowY == 200; }, 5000))
      << AppSettings.WindowX << "," << AppSettings.WindowY;
  EXPECT_EQ(AppSettings.WindowW, 730);
  EXPECT_EQ(AppSettings.WindowH, 195);
}

TEST_F(MainWindowTest, OpensWhereThePreferencesSay) {
  std::string data_folder = folder_ + "/qmr/Ormelund-Radio/";
  std::filesystem::create_directories(data_folder);
  FILE* file = std::fopen((data_folder + "preferences.json").c_str(), "w");
  // The stored width of 100 differs from the real one on purpose: position is taken from the file,
  // but the window still opens 730 wide.
  std::fprintf(file,
               "{\"WindowX\": 240, \"WindowY\": 130, \"WindowW\": 100, \"Preferences\": \"%s\"}",
               data_folder.c_str());
  // Closing flushes the text to disk before Start reads it.
  std::fclose(file);
  Start(96);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(WindowWidget(MainWindow)), &x, &y);
  gtk_window_get_size(GTK_WINDOW(WindowWidget(MainWindow)), &width, &height);
  EXPECT_EQ(x, 240);
  EXPECT_EQ(y, 130);
  EXPECT_EQ(width, 730);
  EXPECT_EQ(height, 195);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(WindowWidget(MainWindow))),
               "Ormelund-Radioormelund-radio");
}

bool ReportBox(const std::string& title, const std::string& text) {
  // Written to stderr because that is the stream a death test matches against its pattern.
  std::fprintf(stderr, "box title=[%s] text=[%s]\n", title.c_str(), text.c_str());
  return true;
}

TEST_F(MainWindowTest, WindowThatCannotOpenShowsTheBoxAndExitsZero) {
  // This style starts the test again from the top in a new process, so SetUp runs there as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ShareFolderWithChildren(folder_);
  // Passes only if RunMainWindow itself exits with code 0; returning from it would fail the test.
  // The observer is set in the child alone.
  EXPECT_EXIT(
      {
        SetMessageBoxObserver(ReportBox);
        FailNextWindowOpen();
        RunMainWindow();
      },
      testing::ExitedWithCode(0),
      "box title=\\[Info\\] text=\\[Could not open main window.\r\rApp terminated!\\]");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/qmr/Ormelund-Radio/preferences.json"));
}

}  // namespace
