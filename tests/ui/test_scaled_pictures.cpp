// The now-playing panel and its countdown at many DPI settings, drawn into images and read back:
// the 96 DPI picture at that scale, its texts in their point sizes at their scaled places, none
// touching another, and an erase box that leaves no trace of a longer value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/caption.h"
#include "base/units.h"
#include "ids/ids.h"
#include "panels/now_playing.h"
#include "pictures.h"
#include "toolkit/draw.h"
#include "toolkit/toolkit.h"

namespace {

const double Dpis[] = {96, 110, 120, 144, 168, 192, 288};

int S(double dpi, int64_t units) {
  return UnitsToPixels(dpi, units);
}

Picture Draw(int width, int height, const std::function<void()>& draw) {
  return DrawPicture(width, height, draw);
}

class ScaledPictures : public testing::Test {
 protected:
  // The three fonts as start-up loads them on a screen of `dpi`.
  static void LoadFonts(double dpi) {
    PlatformSetDpi(dpi, dpi);
    LoadFont(FontHeading, "Segoe UI", 11);
    LoadFont(FontText, "Segoe UI", 12);
    LoadFont(FontArtist, "Segoe UI", 14);
  }
  void TearDown() override { LoadFonts(96); }
};

// Values long enough to run past the panel's edge, with letters that reach high and low.
const std::string Artist = "Ångström & Bjørklund — Gyllene Pojkar och Flickor från Fjällbacka";
const std::string Title = "Fjärilsdansen på Skärgårdsbryggan, Ypperligt Gjutjärn ÅÄÖ ÉÍ gjpqy";
const std::string Album = "Ögonblick i Gjutjärnsgrytan — Sjöjungfruns Jätteäventyr (Utökad)";

TEST_F(ScaledPictures, PanelTextsSitAtTheirScaledPlacesAndNeverTouch) {
  for (double dpi : Dpis) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    LoadFonts(dpi);
    // The canvas's size: its scaled edges in the window.
    int width = S(dpi, 170 + 559) - S(dpi, 170), height = S(dpi, 26 + 130) - S(dpi, 26);
    // Every text of the panel and the countdown.
    std::vector<PlacedText> texts = PanelTexts(Artist, Title, Album);
    texts.push_back(CountdownText("1 : 02 : 05"));

    // Each text alone, in its font at its scaled place.
    std::vector<Picture> alone;
    for (const PlacedText& t : texts) {
      alone.push_back(Draw(width, height, [&] {
        SelectFont(t.font);
        SetTransparentText();
        DrawText(S(dpi, t.x), S(dpi, t.y), t.text, t.colour);
      }));
    }
    // No two texts' ink meets: no pixel holds two, and none lies next to another's (diagonals
    // included).
    std::vector<int> owner(static_cast<size_t>(width * height), -1);
    std::set<std::pair<size_t, size_t>> touching;
    for (size_t i = 0; i < alone.size(); ++i)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (alone[i].At(x, y) != PanelBlack) {
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                int other = owner[static_cast<size_t>(ny * width + nx)];
                if (other >= 0 && static_cast<size_t>(other) != i)
                  touching.insert({static_cast<size_t>(other), i});
              }
            owner[static_cast<size_t>(y * width + x)] = static_cast<int>(i);
          }
    for (const auto& [a, b] : touching)
      ADD_FAILURE() << "\"" << texts[a].text << "\" and \"" << texts[b].text << "\" meet";

    // The panel as the program draws it is exactly these texts on black.
    Picture panel = Draw(width, height, [&] {
      DrawNowPlayingPanel(Artist, Title, Album, Scale{dpi, dpi});
      DrawCountdown(texts.back().text, Scale{dpi, dpi});
    });
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        int o = owner[static_cast<size_t>(y * width + x)];
        uint32_t expected = o < 0 ? PanelBlack : alone[static_cast<size_t>(o)].At(x, y);
        if (panel.At(x, y) != expected && wrong++ < 3)
          ADD_FAILURE() << "panel pixel " << x << ", " << y;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ScaledPictures, TheCountdownErasesTheRowsOfAnyValueAndLeavesNoTrace) {
  for (double dpi : Dpis) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    LoadFonts(dpi);
    int width = S(dpi, 170 + 559) - S(dpi, 170), height = S(dpi, 26 + 130) - S(dpi, 26);
    Scale scale{dpi, dpi};

    // What the erase box covers: drawn over white, with no value.
    Picture erased = Draw(width, height, [&] {
      FillBox(0, 0, width, height, White);
      DrawCountdown("", scale);
    });
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (erased.At(x, y) == PanelBlack) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_EQ(left, S(dpi, 105));
    EXPECT_EQ(right, width - 1) << "to the canvas's edge";
    EXPECT_LE(top, S(dpi, 103));
    EXPECT_GE(bottom, S(dpi, 103 + 16) - 1);
    if (dpi == 96) {
      EXPECT_EQ(top, 103);
      EXPECT_EQ(bottom, 118);
    }
    // Every row that a value's ink reaches lies in it.
    for (const char* value : {"100 : 00 : 00", "1 : 23 : 45", "67 : 89", "00 : 00"}) {
      Picture alone = Draw(width, height, [&] { DrawCountdown(value, scale); });
      int outside = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (alone.At(x, y) != PanelBlack && (y < top || y > bottom || x < left) && outside++ == 0)
            ADD_FAILURE() << value << ": ink at " << x << ", " << y << " outside the erase box";
      EXPECT_EQ(outside, 0) << value;
    }

    // A long value, then a shorter one: the panel as if only the shorter one had been drawn.
    auto panel = [&](std::vector<std::string> values) {
      return Draw(width, height, [&] {
        DrawNowPlayingPanel("Gjutjärn gjpqy", "Ögonblick gjpqy", "Ångström gjpqy", scale);
        for (const std::string& value : values) DrawCountdown(value, scale);
      });
    };
    EXPECT_TRUE(panel({"100 : 00 : 00", "00 : 59"}).pixels == panel({"00 : 59"}).pixels);
    EXPECT_FALSE(panel({"100 : 00 : 00"}).pixels == panel({"00 : 59"}).pixels);
  }
}

TEST_F(ScaledPictures, TheCountdownsEraseBoxGrowsWithAFontWhoseDigitsReachPastIt) {
  LoadFonts(96);
  LoadFont(FontText, "Segoe UI", 20);  // digits far taller than the box's 16 rows
  auto row = [](std::vector<std::string> values) {
    return Draw(559, 130, [&] {
      for (const std::string& value : values) DrawCountdown(value, Scale{});
    });
  };
  EXPECT_TRUE(row({"100 : 00 : 00", "00 : 59"}).pixels == row({"00 : 59"}).pixels);
}

}  // namespace
