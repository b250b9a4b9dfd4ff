// Units of 1/96 inch to device pixels and back, and font pixel heights, at common DPI settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <vector>

#include "base/time_scale.h"
#include "base/units.h"

namespace {

struct DpiCase {
  double dpi;
  int64_t window_width, window_height;         // 730 x 195 units
  int64_t close_x, close_width, close_height;  // 684, 46 x 25 units
  int heading, text, artist;                   // 11, 12, 14 points
};

const DpiCase Cases[] = {
    {96, 730, 195, 684, 46, 25, 15, 16, 19},     {120, 913, 244, 855, 58, 31, 18, 20, 23},
    {144, 1095, 293, 1026, 69, 38, 22, 24, 28},  {110, 836, 223, 784, 53, 29, 17, 18, 21},
    {168, 1278, 341, 1197, 81, 44, 26, 28, 33},  {192, 1460, 390, 1368, 92, 50, 29, 32, 37},
    {288, 2190, 585, 2052, 138, 75, 44, 48, 56},
};

TEST(Units, ScaleWithTheDpiAndReadBack) {
  for (const DpiCase& c : Cases) {
    SetPlatformScale({c.dpi, c.dpi});
    EXPECT_EQ(UnitsToPixelsX(730), c.window_width) << c.dpi;
    EXPECT_EQ(UnitsToPixelsY(195), c.window_height) << c.dpi;
    EXPECT_EQ(UnitsToPixelsX(684), c.close_x) << c.dpi;
    EXPECT_EQ(UnitsToPixelsX(46), c.close_width) << c.dpi;
    EXPECT_EQ(UnitsToPixelsY(25), c.close_height) << c.dpi;
    EXPECT_EQ(PixelsToUnitsX(c.window_width), 730) << c.dpi;
    EXPECT_EQ(PixelsToUnitsY(c.window_height), 195) << c.dpi;
    EXPECT_EQ(FontPixelHeight(11), c.heading) << c.dpi;
    EXPECT_EQ(FontPixelHeight(12), c.text) << c.dpi;
    EXPECT_EQ(FontPixelHeight(14), c.artist) << c.dpi;
  }
  SetPlatformScale({96, 96});
}

TEST(Units, HalvesRoundAwayFromZeroAndBackHalfUp) {
  SetPlatformScale({144, 144});
  EXPECT_EQ(UnitsToPixelsX(1), 2);    // 1.5
  EXPECT_EQ(UnitsToPixelsX(-1), -2);  // -1.5
  EXPECT_EQ(UnitsToPixelsY(3), 5);    // 4.5
  EXPECT_EQ(PixelsToUnitsX(1), 1);    // 0.67
  EXPECT_EQ(PixelsToUnitsX(-3), -2);  // -2.0
  EXPECT_EQ(PixelsToUnitsX(-1), -1);  // -0.67
  SetPlatformScale({120, 120});
  EXPECT_EQ(PixelsToUnitsX(5), 4);  // 4.0
  EXPECT_EQ(PixelsToUnitsX(3), 2);  // 2.4
  SetPlatformScale({192, 192});
  EXPECT_EQ(PixelsToUnitsX(1), 1);   // 0.5 -> 1
  EXPECT_EQ(PixelsToUnitsX(-1), 0);  // -0.5 -> 0
  SetPlatformScale({96, 96});
}

// The title bar's parts in units, left to right: the dark column 0, the title label, the
// minimise button, the gap and the close button; and the panel and the right frame line.
TEST(Units, BoxesThatMeetInUnitsMeetInPixelsAtEveryDpi) {
  struct Part {
    int64_t x, width;
  };
  const Part title_bar[] = {{0, 1}, {1, 629}, {630, 46}, {676, 8}, {684, 46}};
  const Part panel_and_frame[] = {{170, 559}, {729, 1}};
  for (int tenths = 960; tenths <= 2880; ++tenths) {
    Scale scale{tenths / 10.0, tenths / 10.0};
    for (const auto& parts :
         {std::vector<Part>(std::begin(title_bar), std::end(title_bar)),
          std::vector<Part>(std::begin(panel_and_frame), std::end(panel_and_frame))}) {
      for (size_t i = 0; i + 1 < parts.size(); ++i) {
        PixelBox box = ScaleBox(scale, parts[i].x, 0, parts[i].width, 25);
        PixelBox next = ScaleBox(scale, parts[i + 1].x, 0, parts[i + 1].width, 25);
        ASSERT_EQ(box.x + box.width, next.x) << scale.dpi_x << " DPI, part at " << parts[i].x;
        ASSERT_GE(box.width, 1) << scale.dpi_x << " DPI, part at " << parts[i].x;
      }
    }
    // The close button ends at the window's right edge.
    EXPECT_EQ(ScaleBox(scale, 684, 0, 46, 25).x + ScaleBox(scale, 684, 0, 46, 25).width,
              ScaleX(scale, 730));
  }
  // At 96 DPI a box in pixels is the box in units.
  PixelBox box = ScaleBox(Scale{}, 170, 26, 559, 130);
  EXPECT_EQ(box.x, 170);
  EXPECT_EQ(box.y, 26);
  EXPECT_EQ(box.width, 559);
  EXPECT_EQ(box.height, 130);
  // Elsewhere its edges are the scaled edges: 120 DPI puts the title label's right edge at
  // 630 x 1.25 = 787.5 -> 788, where the minimise button begins.
  box = ScaleBox(Scale{120, 120}, 1, 0, 629, 25);
  EXPECT_EQ(box.x, 1);
  EXPECT_EQ(box.width, 787);
  EXPECT_EQ(ScaleX(Scale{120, 120}, 630), 788);
}

TEST(Units, HorizontalAndVerticalDpiScaleTheirOwnAxes) {
  PixelBox box = ScaleBox(Scale{144, 96}, 10, 10, 100, 100);
  EXPECT_EQ(box.x, 15);
  EXPECT_EQ(box.width, 150);
  EXPECT_EQ(box.y, 10);
  EXPECT_EQ(box.height, 100);
  EXPECT_EQ(UnscaleX(Scale{144, 96}, 150), 100);
  EXPECT_EQ(UnscaleY(Scale{144, 96}, 150), 150);
}

// The program's time scale comes from the environment only as a whole number from 1 to 100.
TEST(Units, TheTimeScaleIsAWholeNumberFromOneToAHundred) {
  const struct {
    const char* text;  // nullptr: unset
    int scale;
  } cases[] = {{nullptr, 1}, {"4", 4}, {"100", 100}, {"1", 1},  {"0", 1},   {"101", 1},
               {"-4", 1},    {"", 1},  {"4x", 1},    {"x4", 1}, {"2.5", 1}, {" 4", 4}};
  for (const auto& c : cases) {
    if (c.text)
      setenv("ORMELUND_TIME_SCALE", c.text, 1);
    else
      unsetenv("ORMELUND_TIME_SCALE");
    EXPECT_EQ(ProgramTimeScale(), c.scale) << (c.text ? c.text : "unset");
  }
  unsetenv("ORMELUND_TIME_SCALE");
}

}  // namespace
