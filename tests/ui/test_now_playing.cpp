// The now-playing panel and its countdown, drawn into the real canvas and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/event_loop.h"
#include "app/start_up.h"
#include "app/tracker.h"
#include "ids/ids.h"
#include "panels/now_playing.h"
#include "pictures.h"
#include "station/lfm.h"
#include "station/refresh_rule.h"
#include "toolkit/controls.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/testing.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

constexpr uint32_t Text = PanelText;

class NowPlayingTest : public testing::Test {
 protected:
  void Open(double dpi) {
    PlatformSetDpi(dpi, dpi);
    OpenNowPlayingCanvas();
    CurrentSong = {};
  }
  void SetUp() override { Open(96); }
  void TearDown() override {
    CloseAllWindows();
    PlatformSetDpi(96, 96);
    CurrentSong = {};
  }
  // The panel's redraw with no song handed since the canvas opened: the placeholders.
  static void Redraw() {
    DispatchControlEventNow(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  }
  // A tick's new song handed to the panel (no countdown), and the redraw it posted.
  static void Redraw(const LFM::api_current_song& song) {
    ShowNowPlaying(song, -1, true);
    DrainEvents();
  }
  static uint32_t At(int x, int y) { return SurfacePixel(CanvasSurface(CanvasNowPlaying), x, y); }
  // Whether any pixel of the box has exactly this colour (cores of glyph strokes do).
  static bool Has(int x0, int y0, int x1, int y1, uint32_t colour) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (At(x, y) == colour) return true;
    return false;
  }
  static bool Blank(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (At(x, y) != PanelBlack) return false;
    return true;
  }
  static std::vector<uint32_t> Buffer() { return Canvas().pixels; }
  static Picture Canvas() { return SurfacePicture(CanvasSurface(CanvasNowPlaying)); }
  // The canvas holds exactly the reference drawing of these texts at `dpi`.
  static void ExpectPanel(double dpi, const std::vector<PlacedText>& texts) {
    const Picture canvas = Canvas();
    EXPECT_EQ(PictureDifferences(canvas, DrawTexts(canvas.width, canvas.height, dpi, texts)), "");
  }
};

TEST_F(NowPlayingTest, StartUpEventShowsThePlaceholders) {
  Redraw();
  // Heading, labels, colons and placeholders in their fonts at their places, nothing else: no
  // countdown value drawn by the panel.
  ExpectPanel(96, PanelTexts("Artistenname", "Titelname", "Albumname"));
  EXPECT_TRUE(Blank(0, 0, 14, 129)) << "nothing left of x 15";
  EXPECT_TRUE(Blank(105, 100, 558, 129)) << "no countdown value drawn by the panel";
}

// The labels of a song's panel as the reference drawing has them, at two densities.
TEST_F(NowPlayingTest, ASongsPanelIsItsLabelsAndValuesInTheirFontsAndRows) {
  for (double dpi : {96.0, 144.0}) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    CloseAllWindows();
    Open(dpi);
    CurrentSong.artist.name = "Hedda Gjörk";
    CurrentSong.title = "Lux over Skjærgården";
    CurrentSong.album = "Nordlicht gjpqy";
    Redraw(CurrentSong);
    ExpectPanel(dpi, PanelTexts("Hedda Gjörk", "Lux over Skjærgården", "Nordlicht gjpqy"));
  }
}

TEST_F(NowPlayingTest, ValuesStartAtColumn105AndAnEmptyAlbumLeavesOnlyItsLabel) {
  CurrentSong.artist.name = "Hedda";
  CurrentSong.title = "Lux";
  CurrentSong.album = "";
  Redraw(CurrentSong);
  EXPECT_TRUE(Blank(101, 25, 104, 129)) << "gap between colons and values";
  EXPECT_TRUE(Has(105, 25, 112, 48, Text)) << "artist value begins at x 105";
  EXPECT_TRUE(Has(105, 60, 112, 78, Text)) << "title value begins at x 105";
  EXPECT_TRUE(Blank(101, 80, 558, 99)) << "no album value";
  ExpectPanel(96, PanelTexts("Hedda", "Lux", ""));
}

TEST_F(NowPlayingTest, LongValuesRunToTheEdgeOnOneLine) {
  CurrentSong.title = std::string(300, 'W');
  Redraw(CurrentSong);
  EXPECT_TRUE(Has(540, 60, 558, 78, Text)) << "cut at the canvas edge";
  EXPECT_TRUE(Blank(101, 80, 558, 99)) << "no second line";
}

// A value with a line break or another control character is drawn on its row, the character as
// a blank: pixel for pixel what the value with blanks in their place gives.
TEST_F(NowPlayingTest, ControlCharactersInAValueAreDrawnAsBlanksOnOneLine) {
  const struct {
    const char* what;
    std::string artist, title, album;
    std::string artist_shown, title_shown, album_shown;
  } cases[] = {
      {"line break in the title", "Hedda", "Lux\nNordlicht", "Album", "Hedda", "Lux Nordlicht",
       "Album"},
      {"CR LF in the artist", "Hedda\r\nand Band", "Lux", "Album", "Hedda  and Band", "Lux",
       "Album"},
      {"tab and a line separator in the album", "Hedda", "Lux", "Nord\tlicht\xE2\x80\xA8II",
       "Hedda", "Lux", "Nord licht II"},
      {"a next-line character and a zero", "Hedda", std::string("Lux\xC2\x85\0x", 7), "Album",
       "Hedda", "Lux  x", "Album"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentSong.artist.name = c.artist_shown;
    CurrentSong.title = c.title_shown;
    CurrentSong.album = c.album_shown;
    Redraw(CurrentSong);
    const std::vector<uint32_t> one_line = Buffer();
    CurrentSong.artist.name = c.artist;
    CurrentSong.title = c.title;
    CurrentSong.album = c.album;
    Redraw(CurrentSong);
    EXPECT_EQ(Buffer(), one_line);
    EXPECT_TRUE(Has(105, 80, 200, 98, Text)) << "the album row is still there";
  }
}

TEST_F(NowPlayingTest, OtherEventsChangeNothing) {
  Redraw();
  std::vector<uint32_t> before = Buffer();
  CurrentSong.title = "Other";
  ShowNowPlaying(CurrentSong, -1, true);  // kept; its redraw waits in the queue
  for (int64_t type : {LeftButtonDown, LeftClick, MouseEnter, MouseWheel, int64_t{767}})
    DispatchControlEventNow(MainWindow, CanvasNowPlaying, type, 0);
  EXPECT_EQ(Buffer(), before);
  DrainEvents();
  EXPECT_NE(Buffer(), before) << "the redraw draws the song kept";
}

TEST_F(NowPlayingTest, CountdownErasesALongerValueWithoutTrace) {
  // At 96 DPI and where the old 16-row box left the lower edges of digits behind.
  for (double dpi : {96.0, 120.0, 144.0}) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    CloseAllWindows();
    Open(dpi);
    auto s = [dpi](int units) { return static_cast<int>(std::floor(units * dpi / 96.0 + 0.5)); };
    CurrentSong.album = "gjpqy";  // descenders just above the countdown's row
    Redraw(CurrentSong);
    DrawTimeLeft(59);
    std::vector<uint32_t> short_only = Buffer();
    EXPECT_TRUE(Has(s(105), s(101), s(200), s(118), Text));

    Redraw(CurrentSong);
    DrawTimeLeft(3600);  // 1 : 00 : 00
    EXPECT_NE(Buffer(), short_only);
    DrawTimeLeft(59);  // 00 : 59
    EXPECT_EQ(Buffer(), short_only);
  }
}

TEST_F(NowPlayingTest, CountdownDrawsZeroButNotNegativeAndIgnoresAnUnknownClock) {
  CurrentSong.title = "Lux";  // a record without a name has no countdown
  CurrentSong.ends_at = "2026-12-11 10:00:00";
  int64_t end = ParseApiDate(CurrentSong.ends_at) + StreamDelay;
  Redraw(CurrentSong);
  DrawTimeLeft(SecondsLeft(CurrentSong, end, StreamDelay));
  std::vector<uint32_t> zero = Buffer();
  EXPECT_TRUE(Has(105, 101, 200, 118, Text)) << "00 : 00 is drawn";
  DrawTimeLeft(SecondsLeft(CurrentSong, end + 1, StreamDelay));
  EXPECT_EQ(Buffer(), zero) << "one second past the end draws nothing";
  DrawTimeLeft(SecondsLeft(CurrentSong, -1, StreamDelay));
  EXPECT_EQ(Buffer(), zero) << "an unknown clock leaves the row";
}

// Ticks come every 750 ms: the countdown's row is drawn when its text changes, not at every tick.
// A mark put into the row survives a tick with the same text and goes with the next text.
TEST_F(NowPlayingTest, TheCountdownIsDrawnOnlyWhenItsTextChanges) {
  CurrentSong.title = "Lux";
  Redraw(CurrentSong);
  DrawTimeLeft(74);
  const std::vector<uint32_t> drawn = Buffer();
  ASSERT_TRUE(BeginDrawing(CanvasNowPlaying));
  FillBox(300, 108, 4, 4, White);
  EndDrawing();
  DrawTimeLeft(74);
  EXPECT_EQ(At(301, 109), White) << "the same text: the row was not drawn again";
  DrawTimeLeft(73);
  EXPECT_EQ(At(301, 109), PanelBlack) << "a new text: the row was drawn";
  DrawTimeLeft(74);
  EXPECT_EQ(Buffer(), drawn);
}

TEST_F(NowPlayingTest, BeforeAnySongTheRowStaysEmpty) {
  Redraw();
  DrawTimeLeft(SecondsLeft(CurrentSong, ParseApiDate("2026-12-11 10:00:00"), StreamDelay));
  EXPECT_TRUE(Blank(105, 100, 558, 129));
}

// Height in rows of the text drawn in a band of rows.
int InkHeight(int x0, int x1, int y0, int y1) {
  int top = -1, bottom = -1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (SurfacePixel(CanvasSurface(CanvasNowPlaying), x, y) != 0) {
        if (top < 0) top = y;
        bottom = y;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

TEST_F(NowPlayingTest, At144DpiPositionsAndFontsGrowTogether) {
  Redraw();
  // "Art" of the label "Artist" (the heading's descenders lie further right).
  int height_96 = InkHeight(15, 45, 25, 59);
  CloseAllWindows();
  Open(144);
  int width = 0, height = 0;
  GetControlPixelSize(CanvasNowPlaying, &width, &height);
  EXPECT_EQ(width, 839);  // from 255 (170 units) to 1094 (729 units)
  EXPECT_EQ(height, 195);
  Redraw();
  // Labels from x 15 units (23 pixels), values from 105 units (158 pixels).
  EXPECT_TRUE(Blank(0, 0, 22, 194)) << "labels start at x 23";
  ExpectPanel(144, PanelTexts("Artistenname", "Titelname", "Albumname"));
  EXPECT_TRUE(Blank(152, 38, 157, 194)) << "gap between colons and values";
  EXPECT_TRUE(Has(158, 38, 400, 88, Text)) << "Artistenname";
  EXPECT_GT(InkHeight(23, 68, 38, 88), height_96 * 5 / 4);
}

// While no one can see the window (minimised, or fully covered by another window) the panel draws
// nothing, neither a new song nor the countdown; the moment it is seen again it shows the song and
// the countdown of the last tick, whole, on the screen too, with no tick in between.
TEST_F(NowPlayingTest, UnseenItDrawsNothingAndSeenAgainItShowsTheSongAndCountdownAtOnce) {
  struct Case {
    const char* what;
    std::function<void()> hide, show;
  };
  constexpr int Cover = 2;  // a window of the test's own
  const Case cases[] = {
      {"minimised", [] { MinimizeWindow(MainWindow); }, [] { RaiseWindow(MainWindow); }},
      {"covered",
       [] {
         ASSERT_TRUE(OpenWindow(Cover, 0, 0, 800, 300, "cover"));
         ShowWindow(Cover);
       },
       [] { MinimizeWindow(Cover); }},
  };
  ShowWindow(MainWindow);
  ASSERT_TRUE(PumpUntil([] { return gtk_widget_get_mapped(WindowWidget(MainWindow)); }, 10000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentSong.artist.name = "Anna";
    CurrentSong.title = "Lux";
    CurrentSong.album = "Nox";
    ShowNowPlaying(CurrentSong, 75, true);
    DrainEvents();
    ShowNowPlaying(CurrentSong, 74, false);
    std::vector<PlacedText> first = PanelTexts("Anna", "Lux", "Nox");
    first.push_back(CountdownText("01 : 14"));
    ExpectPanel(96, first);

    c.hide();
    ASSERT_TRUE(PumpUntil([] { return !WindowIsSeen(MainWindow); }, 10000));
    const std::vector<uint32_t> hidden = Buffer();
    LFM::api_current_song next;
    next.artist.name = "Bo";
    next.title = "Sol";
    next.album = "Dag";
    ShowNowPlaying(next, 200, true);  // a new song, its redraw, and ticks after it
    DrainEvents();
    ShowNowPlaying(next, 199, false);
    DrainEvents();
    ShowNowPlaying(next, 198, false);
    DrainEvents();
    EXPECT_EQ(Buffer(), hidden) << "nothing drawn while no one sees the window";

    c.show();
    ASSERT_TRUE(PumpUntil([] { return WindowIsSeen(MainWindow); }, 10000));
    // Right away, before any tick: the panel whole, with the last tick's countdown.
    std::vector<PlacedText> now = PanelTexts("Bo", "Sol", "Dag");
    now.push_back(CountdownText("03 : 18"));
    ExpectPanel(96, now);
    // And the screen shows it.
    const Picture expected = Canvas();
    WindowPicture screen;
    TakeWindowPicture(&screen);
    ASSERT_NE(screen.pixbuf, nullptr);
    int wrong = 0;
    for (int y = 0; y < expected.height; ++y)
      for (int x = 0; x < expected.width; ++x)
        wrong += screen.At(170 + x, 26 + y) != expected.At(x, y);
    EXPECT_EQ(wrong, 0) << "pixels of the panel on the screen that differ from its reference";
  }
}

}  // namespace
