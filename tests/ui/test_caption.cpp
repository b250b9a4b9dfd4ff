// The title bar with real pointer input: hover pictures, minimise, close on the press, and
// dragging the window by its top strip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../support/event_loop.h"
#include "app/app.h"
#include "app/caption.h"
#include "app/start_up.h"
#include "base/units.h"
#include "ids/ids.h"
#include "pictures.h"
#include "store/preferences.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/menu.h"
#include "toolkit/testing.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

class CaptionTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempFolder();
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    Shell("xdotool mousemove 1500 900");
  }
  void TearDown() override {
    Shell("xdotool mouseup 1 2>/dev/null; xdotool mousemove 1500 900");
    CloseAllWindows();
    PlatformSetDpi(96, 96);
    RemoveFolder(folder_);
  }
  void Start(double dpi = 96) { StartPlayerWindow(dpi, 100, 100); }
  // Moves the real pointer to a point of the window's inner area, in pixels, and dispatches what
  // its arrival brings. The server answers where the pointer is after it has sent the motion's
  // events; GTK hands them on in the next frame.
  static void PointerTo(int x, int y) {
    int wx = 0, wy = 0;
    WindowOrigin(&wx, &wy);
    ShellWhilePumping("xdotool mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y));
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    EXPECT_TRUE(PumpUntil(
        [&] {
          int px = 0, py = 0;
          gdk_device_get_position(pointer, nullptr, &px, &py);
          return px == wx + x && py == wy + y;
        },
        3000));
    DrainEvents();
    WaitForFrame();
  }
  // Drags with the real pointer from x, y of the window's inner area by dx, dy and releases.
  // A press that starts a move gives the drag to the window manager, and the window follows the
  // pointer once it has taken it: the pointer goes on a pixel at a time until the window moves,
  // then to the end, and is released once the window is there. Returns whether the window moved.
  static bool Drag(int x, int y, int dx, int dy, bool moves) {
    int wx = 0, wy = 0;
    WindowOrigin(&wx, &wy);
    auto at = [](int ax, int ay) {
      int now_x = 0, now_y = 0;
      WindowOrigin(&now_x, &now_y);
      return now_x == ax && now_y == ay;
    };
    const GdkEvent* before = WindowLastPress(MainWindow);
    const guint32 before_time = before ? before->button.time : 0;
    PointerTo(x, y);
    ShellWhilePumping("xdotool mousedown 1");
    // The program reads the pointer's place when it takes the press, so the pointer stays there
    // until the window has taken it (presses on the canvases never reach the window).
    PumpUntil(
        [&] {
          const GdkEvent* press = WindowLastPress(MainWindow);
          return press && press->button.time != before_time;
        },
        2000);
    auto move = [](int px, int py) {
      ShellWhilePumping("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    };
    if (moves) {
      for (int step = 0; step < 100 && at(wx, wy); ++step) {
        move(wx + x + dx / 2 - step, wy + y + dy / 2);
        PumpUntil([&] { return !at(wx, wy); }, 100);
      }
      move(wx + x + dx, wy + y + dy);
      PumpUntil([&] { return at(wx + dx, wy + dy); }, 5000);
    } else {
      move(wx + x + dx / 2, wy + y + dy / 2);
      move(wx + x + dx, wy + y + dy);
      // Nothing is to happen: the time in which a drag would have moved the window.
      PumpUntil([&] { return !at(wx, wy); }, 800);
    }
    ShellWhilePumping("xdotool mouseup 1");
    DrainEvents();
    return !at(wx, wy);
  }
  std::string folder_;
};

std::vector<uint32_t> Pixels(int control) {
  return SurfacePicture(CanvasSurface(control)).pixels;
}

// A canvas's pixel once it shows the colour, or what it shows after 2 s: a button's hover
// redraw follows the pointer's crossing event, which a busy machine hands on a frame or more
// after the pointer has arrived.
static uint32_t PixelOnceItIs(int control, int x, int y, uint32_t colour) {
  PumpUntil([&] { return SurfacePixel(CanvasSurface(control), x, y) == colour; }, 2000);
  return SurfacePixel(CanvasSurface(control), x, y);
}

TEST_F(CaptionTest, ButtonsLightUpUnderThePointerAndRestWhenItLeaves) {
  Start();
  struct Case {
    int control, x;
    uint32_t hover;
    int glyph_x, glyph_y;
  };
  for (const Case& c :
       {Case{CanvasClose, 684, 0x2311e8, 18, 8}, Case{CanvasMinimize, 630, 0x5b5c5e, 18, 13}}) {
    PointerTo(c.x + 5, 12);
    PointerTo(c.x + 8, 14);
    EXPECT_EQ(PixelOnceItIs(c.control, 1, 1, c.hover), c.hover) << c.control;
    EXPECT_EQ(PixelOnceItIs(c.control, 45, 24, c.hover), c.hover) << c.control;
    EXPECT_EQ(SurfacePixel(CanvasSurface(c.control), c.glyph_x, c.glyph_y), White) << c.control;
    PointerTo(400, 100);
    EXPECT_EQ(PixelOnceItIs(c.control, 1, 1, CaptionGrey), CaptionGrey) << c.control;
    EXPECT_EQ(SurfacePixel(CanvasSurface(c.control), c.glyph_x, c.glyph_y), White) << c.control;
  }
}

TEST_F(CaptionTest, OtherButtonsAndTheWheelChangeNothing) {
  Start();
  PointerTo(684 + 10, 12);
  std::vector<uint32_t> before = Pixels(CanvasClose);
  for (const char* action : {"click 3", "click 2", "click 4", "click 5"}) {
    ShellWhilePumping(std::string("xdotool ") + action);
    PumpEvents(200);  // nothing is to happen: time in which a button's redraw would have come
    // The right button opens the window's menu, which takes the pointer from the button while it
    // is open; closed with the pointer still on the button, the button is lit as before.
    if (std::string(action) == "click 3") {
      EXPECT_TRUE(MenuShown(WindowMenu));
      ShellWhilePumping("xdotool key Escape");
      EXPECT_TRUE(
          PumpUntil([&] { return !MenuShown(WindowMenu) && Pixels(CanvasClose) == before; }, 3000));
    }
    EXPECT_EQ(Pixels(CanvasClose), before) << action;
  }
  EXPECT_TRUE(WindowExists(MainWindow));
}

TEST_F(CaptionTest, MinimiseIconifiesAndTheTimersGoOn) {
  Start();
  static int ticks = 0;
  StartTimer(MainWindow, 124, 100);
  BindTimerEvent([] { ++ticks; }, MainWindow, 124);
  PointerTo(630 + 20, 12);
  ShellWhilePumping("xdotool click 1");
  GdkWindow* window = gtk_widget_get_window(WindowWidget(MainWindow));
  ASSERT_TRUE(PumpUntil(
      [&] { return (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0; }, 3000));
  int ticks_then = ticks;
  EXPECT_TRUE(PumpUntil([&] { return ticks > ticks_then + 2; }, 5000)) << ticks - ticks_then;
}

TEST_F(CaptionTest, CloseSavesAndExitsZeroOnThePressBeforeTheRelease) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string file = folder_ + "/qmr/Ormelund-Radio/preferences.json";
  ShareFolderWithChildren(folder_);
  EXPECT_EXIT(
      {
        Start();
        PointerTo(684 + 20, 12);
        ShellWhilePumping("xdotool mousedown 1");
        PumpEvents(3000);  // the press ends the program in here; were it still running, it failed
        std::fputs("still running\n", stderr);
        std::exit(7);
      },
      testing::ExitedWithCode(0), "");
  Shell("xdotool mouseup 1");
  ASSERT_TRUE(std::filesystem::exists(file));
  AppSettings = {};
  AppSettings.Preferences = folder_ + "/qmr/Ormelund-Radio/";
  ASSERT_TRUE(LoadPreferences());
  EXPECT_EQ(AppSettings.WindowX, 100);
  EXPECT_EQ(AppSettings.WindowY, 100);
}

TEST_F(CaptionTest, TheTopStripDragsTheWindowAndNothingElseDoes) {
  Start();
  struct Case {
    int x, y;
    bool moves;
    const char* where;
  };
  const Case cases[] = {
      {300, 20, true, "title label, row 20"},
      {0, 5, true, "column 0"},
      {680, 10, true, "gap between the buttons"},
      {300, 21, false, "title label, row 21"},
      {80, 100, false, "logo"},
      {400, 60, false, "now-playing panel"},
  };
  for (const Case& c : cases) {
    // The place the program holds is the window's own before each drag: a busy window manager
    // may still be placing the window when it first shows.
    ASSERT_TRUE(PumpUntil(
        [] {
          int x = 0, y = 0;
          WindowOrigin(&x, &y);
          return AppSettings.WindowX == x && AppSettings.WindowY == y;
        },
        5000))
        << c.where << ": " << AppSettings.WindowX << "," << AppSettings.WindowY;
    int64_t x0 = AppSettings.WindowX, y0 = AppSettings.WindowY;
    EXPECT_EQ(Drag(c.x, c.y, 60, 50, c.moves), c.moves) << c.where;
    bool moved = PumpUntil([&] { return AppSettings.WindowX != x0 || AppSettings.WindowY != y0; },
                           c.moves ? 3000 : 0);
    EXPECT_EQ(moved, c.moves) << c.where;
    if (c.moves) {
      EXPECT_TRUE(PumpUntil(
          [&] { return AppSettings.WindowX == x0 + 60 && AppSettings.WindowY == y0 + 50; }, 5000))
          << c.where << ": " << AppSettings.WindowX << "," << AppSettings.WindowY;
    }
  }
  ASSERT_TRUE(SavePreferences());
  int64_t saved_x = AppSettings.WindowX;
  AppSettings = {};
  AppSettings.Preferences = folder_ + "/qmr/Ormelund-Radio/";
  ASSERT_TRUE(LoadPreferences());
  EXPECT_EQ(AppSettings.WindowX, saved_x);
}

TEST_F(CaptionTest, At144DpiEveryRowOfTheScaledStripDragsTheWindow) {
  StartPlayerWindow(144, 100, 100);
  // The strip's 21 units are 32 pixel rows at 144 DPI (21 x 1.5 = 31.5, rounded away from zero).
  struct Case {
    int x, y;
    bool moves;
  };
  std::vector<Case> cases;
  for (int y = 0; y < 32; ++y) cases.push_back({y % 2 ? 300 : 900, y, true});
  cases.push_back({0, 31, true});     // column 0
  cases.push_back({1020, 31, true});  // the gap between the buttons
  cases.push_back({300, 32, false});  // the title bar's rows below the strip
  cases.push_back({300, 37, false});
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    int wx = 0, wy = 0;
    WindowOrigin(&wx, &wy);
    auto moved_to = [&](int x, int y) {
      int now_x = 0, now_y = 0;
      WindowOrigin(&now_x, &now_y);
      return now_x == x && now_y == y;
    };
    // Back and forth, so the window stays on the screen.
    int dx = i % 2 ? -24 : 24, dy = i % 2 ? -12 : 12;
    EXPECT_EQ(Drag(c.x, c.y, dx, dy, c.moves), c.moves) << "row " << c.y << " at column " << c.x;
    EXPECT_TRUE(moved_to(wx + (c.moves ? dx : 0), wy + (c.moves ? dy : 0)))
        << "row " << c.y << " at column " << c.x;
  }
}

// The picture a caption button must show at a DPI: the background over the whole canvas, and
// each pixel of the 96 DPI glyph as the box between its scaled edges (halves away from zero).
std::vector<uint32_t> ExpectedPicture(double dpi, int control, uint32_t background, int width,
                                      int height) {
  auto s = [dpi](int units) { return static_cast<int>(std::floor(units * dpi / 96.0 + 0.5)); };
  std::vector<uint32_t> picture(static_cast<size_t>(width * height), background);
  std::vector<std::pair<int, int>> glyph;
  for (int k = 0; k <= 9; ++k) {
    if (control == CanvasClose) {
      glyph.push_back({18 + k, 8 + k});
      glyph.push_back({27 - k, 8 + k});
    } else {
      glyph.push_back({18 + k, 13});
    }
  }
  for (auto [gx, gy] : glyph)
    for (int y = s(gy); y < s(gy + 1); ++y)
      for (int x = s(gx); x < s(gx + 1); ++x) picture[static_cast<size_t>(y * width + x)] = White;
  return picture;
}

TEST(CaptionPictures, AreTheGlyphsOfThe96DpiPictureScaledCrisply) {
  for (double dpi : {96.0, 110.0, 120.0, 144.0, 168.0, 192.0, 288.0}) {
    auto s = [dpi](int units) { return static_cast<int>(std::floor(units * dpi / 96.0 + 0.5)); };
    // The canvases' sizes: their scaled edges in the window.
    int width = s(730) - s(684), height = s(25);
    for (auto [glyph, control] : {std::pair{CaptionGlyph::Close, CanvasClose},
                                  std::pair{CaptionGlyph::Minimize, CanvasMinimize}}) {
      for (uint32_t background : {CaptionGrey, 0x2311e8u, 0x5b5c5eu}) {
        ASSERT_TRUE(CreateImage(7, width, height));
        BeginImageDrawing(7);
        DrawCaptionPicture(glyph, background, Scale{dpi, dpi});
        EndDrawing();
        std::vector<uint32_t> drawn;
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) drawn.push_back(SurfacePixel(ImageSurface(7), x, y));
        FreeImage(7);
        EXPECT_TRUE(drawn == ExpectedPicture(dpi, control, background, width, height))
            << dpi << " DPI, control " << control << ", background " << std::hex << background;
      }
    }
  }
}

TEST_F(CaptionTest, At144And192DpiThePicturesAtRestAndHoveredFillTheButtons) {
  for (double dpi : {144.0, 192.0}) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    StartPlayerWindow(dpi, 0, 0);  // the whole window on the screen at 192 DPI too
    auto s = [dpi](int units) { return static_cast<int>(std::floor(units * dpi / 96.0 + 0.5)); };
    struct Case {
      int control, x;
      uint32_t hover;
    };
    for (const Case& c : {Case{CanvasClose, 684, 0x2311e8}, Case{CanvasMinimize, 630, 0x5b5c5e}}) {
      int width = s(c.x + 46) - s(c.x), height = s(25);
      EXPECT_EQ(cairo_image_surface_get_width(CanvasSurface(c.control)), width);
      EXPECT_EQ(cairo_image_surface_get_height(CanvasSurface(c.control)), height);
      EXPECT_TRUE(Pixels(c.control) == ExpectedPicture(dpi, c.control, CaptionGrey, width, height))
          << "at rest, control " << c.control;
      PointerTo(s(c.x) + 5, 12);
      PointerTo(s(c.x) + 8, 14);
      EXPECT_TRUE(PumpUntil(
          [&] {
            return Pixels(c.control) == ExpectedPicture(dpi, c.control, c.hover, width, height);
          },
          5000))
          << "hovered, control " << c.control;
      // What the screen shows of the hovered button.
      WindowPicture screen;
      TakeWindowPicture(&screen);
      ASSERT_NE(screen.pixbuf, nullptr);
      std::vector<uint32_t> expected = ExpectedPicture(dpi, c.control, c.hover, width, height);
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          wrong += screen.At(s(c.x) + x, y) != expected[static_cast<size_t>(y * width + x)];
      EXPECT_EQ(wrong, 0) << "on the screen, control " << c.control;
      PointerTo(400, 100);
      EXPECT_TRUE(PumpUntil(
          [&] {
            return Pixels(c.control) == ExpectedPicture(dpi, c.control, CaptionGrey, width, height);
          },
          5000))
          << "at rest again, control " << c.control;
    }
    CloseAllWindows();
  }
}

}  // namespace
