// Where the DPI comes from, and where the main window opens among the monitors.
#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"
#include "base/units.h"
#include "toolkit/screen.h"

namespace {

TEST(ScreenDpi, ComesFromXftDpiThenTheScreenThenIs96AndTheDesktopScaleMultipliesIt) {
  struct Case {
    const char* what;
    DpiSources sources;
    double dpi_x, dpi_y;
  };
  const Case cases[] = {
      {"Xft.dpi set: it wins over the screen", {120, 1600, 1000, 282, 176, 1}, 120, 120},
      {"Xft.dpi fractional", {110.5, 1600, 1000, 423, 264, 1}, 110.5, 110.5},
      // 1600 px over 282 mm is 144.1 DPI; the nearest whole DPI counts.
      {"no Xft.dpi: the screen's resolution", {0, 1600, 1000, 282, 176, 1}, 144, 144},
      {"no Xft.dpi: each axis its own", {0, 1600, 1000, 282, 254, 1}, 144, 100},
      {"a screen of unknown size: 96", {0, 1600, 1000, 0, 0, 1}, 96, 96},
      {"one axis unknown: the other for both", {0, 1600, 1000, 0, 176, 1}, 144, 144},
      {"a screen that claims 2 mm: 96", {0, 1600, 1000, 2, 2, 1}, 96, 96},
      {"a screen that claims 10 m: 96", {0, 1600, 1000, 10000, 10000, 1}, 96, 96},
      {"desktop scale 2 with Xft.dpi 96", {96, 1600, 1000, 423, 264, 2}, 192, 192},
      {"desktop scale 2 without sources", {0, 0, 0, 0, 0, 2}, 192, 192},
      {"desktop scale 2 on a 144 DPI screen", {0, 1600, 1000, 282, 176, 2}, 288, 288},
      {"a desktop scale below 1 is 1", {0, 0, 0, 0, 0, 0}, 96, 96},
  };
  for (const Case& c : cases) {
    Scale scale = ChooseDpi(c.sources);
    EXPECT_DOUBLE_EQ(scale.dpi_x, c.dpi_x) << c.what;
    EXPECT_DOUBLE_EQ(scale.dpi_y, c.dpi_y) << c.what;
  }
}

TEST(ScreenDpi, DesktopScaleIsAWholeFactorFromOne) {
  EXPECT_EQ(DesktopScaleFromText(nullptr), 1);
  EXPECT_EQ(DesktopScaleFromText(""), 1);
  EXPECT_EQ(DesktopScaleFromText("1"), 1);
  EXPECT_EQ(DesktopScaleFromText("2"), 2);
  EXPECT_EQ(DesktopScaleFromText("3"), 3);
  EXPECT_EQ(DesktopScaleFromText("0"), 1);
  EXPECT_EQ(DesktopScaleFromText("-2"), 1);
  EXPECT_EQ(DesktopScaleFromText("1.5"), 1);
  EXPECT_EQ(DesktopScaleFromText("two"), 1);
  EXPECT_EQ(DesktopScaleFromText("99999999999999999999"), 1);
}

// Two monitors side by side, the first one primary with a panel of 30 pixels at its top.
const std::vector<MonitorArea> TwoMonitors = {{0, 30, 1280, 770, true},
                                              {1280, 0, 1024, 768, false}};

TEST(WindowReach, AStoredPlaceIsKeptWhenItsTitleStripCanBeTakenHoldOf) {
  struct Case {
    const char* what;
    double dpi;
    int64_t x, y;                    // stored, units
    int64_t expected_x, expected_y;  // units
  };
  // Centred on the first monitor's work area at 96 DPI: (1280 - 730) / 2 = 275,
  // 30 + (770 - 195) / 2 = 317. At 144 DPI the window is 1095 x 293 pixels: 92 and 268 pixels,
  // 61 and 179 units.
  const Case cases[] = {
      {"on the first monitor", 96, 100, 200, 100, 200},
      {"on the second monitor", 96, 1400, 300, 1400, 300},
      {"on the second monitor at 144 DPI", 144, 900, 200, 900, 200},
      {"beyond both monitors", 96, 3000, 200, 275, 317},
      {"below both monitors", 96, 100, 900, 275, 317},
      {"beyond both at 144 DPI", 144, 3000, 200, 61, 179},
      {"negative, above the screen", 96, -100, -50, 275, 317},
      {"negative x, its strip still on the first monitor", 96, -300, 100, -300, 100},
      {"negative x, only the buttons on the first monitor", 96, -600, 100, 275, 317},
      {"half off the right edge of the second monitor", 96, 1939, 300, 1939, 300},
      {"half off the bottom edge of the first monitor", 96, 100, 703, 100, 703},
      {"under the first monitor's panel", 96, 100, 10, 275, 317},
      {"its strip's lower half below the panel", 96, 100, 20, 100, 20},
      {"in the corner where no monitor is", 96, 1400, 780, 275, 317},
  };
  for (const Case& c : cases) {
    int64_t x = c.x, y = c.y;
    KeepWindowWithinReach(Scale{c.dpi, c.dpi}, TwoMonitors, 730, 195, &x, &y);
    EXPECT_EQ(x, c.expected_x) << c.what;
    EXPECT_EQ(y, c.expected_y) << c.what;
  }
}

TEST(WindowReach, AWindowLargerThanTheWorkAreaKeepsItsTopLeftCornerOnIt) {
  // 288 DPI: 2190 x 585 pixels on a 1280 x 770 work area.
  int64_t x = 5000, y = 5000;
  KeepWindowWithinReach(Scale{288, 288}, TwoMonitors, 730, 195, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 41);  // 30 + (770 - 585) / 2 = 122 pixels
  // No monitor known: the stored place stays.
  x = 5000;
  KeepWindowWithinReach(Scale{}, {}, 730, 195, &x, &y);
  EXPECT_EQ(x, 5000);
}

TEST(WindowReach, WithoutAPrimaryMonitorTheFirstOneCentresTheWindow) {
  std::vector<MonitorArea> monitors = {{1280, 0, 1024, 768, false}, {0, 0, 1280, 800, false}};
  int64_t x = -2000, y = 0;
  KeepWindowWithinReach(Scale{}, monitors, 730, 195, &x, &y);
  EXPECT_EQ(x, 1280 + 147);
  EXPECT_EQ(y, 286);
}

}  // namespace
