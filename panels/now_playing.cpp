#include "panels/now_playing.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/text.h"
#include "ids/ids.h"
#include "station/lfm.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"

constexpr uint32_t PanelBackground = 0x000000;
constexpr uint32_t HeadingColor = 0x876C61;
constexpr uint32_t TextColor = 0xA0867C;

ShownSong Placeholders() {
  return {"Artistenname", "Titelname", "Albumname"};
}

ShownSong SongAsShown(const LFM::api_current_song& song) {
  return {OneLine(song.artist.name), OneLine(song.title), OneLine(song.album)};
}

// What the next redraw draws: a copy, so that the panel never reads the tracker's record.
static ShownSong Shown = Placeholders();
// What the countdown row shows: empty from a redraw of the whole panel until the next tick.
static std::string Countdown;
// The canvas lags behind Shown and Countdown: they changed while no one saw the window.
static bool Behind = false;

void ForgetShownSong() {
  Shown = Placeholders();
  Countdown.clear();
  Behind = false;
}

// The whole panel as it stands: the song kept and the countdown, when anyone can see it;
// otherwise it is drawn when the window is seen again.
static void DrawWholePanel(int canvas) {
  if (!CanvasIsSeen(canvas)) {
    Behind = true;
    return;
  }
  if (!BeginDrawing(canvas)) return;
  const Scale scale = PlatformScale();
  DrawNowPlayingPanel(Shown.artist, Shown.title, Shown.album, scale);
  if (!Countdown.empty()) DrawCountdown(Countdown, scale);
  EndDrawing();
  Behind = false;
}

void ShowNowPlaying(const LFM::api_current_song& song, int64_t seconds_left, bool new_song) {
  if (new_song) {
    Shown = SongAsShown(song);
    PostControlEvent(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  }
  DrawTimeLeft(seconds_left);
}

void DrawNowPlayingPanel(const std::string& artist, const std::string& title,
                         const std::string& album, const Scale& scale) {
  auto text = [&](int64_t x, int64_t y, const std::string& value, uint32_t colour) {
    DrawText(ScaleX(scale, x), ScaleY(scale, y), value, colour);
  };
  // Text is drawn without a background, so the former values have to be wiped first.
  FillBox(0, 0, DrawingWidth(), DrawingHeight(), PanelBackground);
  SetTransparentText();
  SelectFont(FontHeading);
  text(15, 5, "now playing...", HeadingColor);
  SelectFont(FontArtist);
  text(15, 25, "Artist", TextColor);
  text(95, 25, ":", TextColor);
  text(105, 25, artist, TextColor);
  SelectFont(FontText);
  text(15, 60, "Title", TextColor);
  text(95, 60, ":", TextColor);
  text(105, 60, title, TextColor);
  text(15, 80, "Album", TextColor);
  text(95, 80, ":", TextColor);
  text(105, 80, album, TextColor);
  text(15, 100, "Time Left", TextColor);
  // One unit below its label, level with the value, which DrawCountdown also puts at 101.
  text(95, 101, ":", TextColor);
}

void OnNowPlayingEvent() {
  if (CurrentEventType() == EventTypeRedraw) {
    Countdown.clear();
    DrawWholePanel(CurrentEventControl());
  } else if (CurrentEventType() == CanvasSeenAgain && Behind) {
    DrawWholePanel(CurrentEventControl());
  }
}

void DrawCountdown(const std::string& text, const Scale& scale) {
  SelectFont(FontText);
  // The box of the 96 DPI picture, scaled; grown where a value's ink would reach past it, so
  // that no part of a longer value stays behind a shorter one.
  PixelBox erase = ScaleBox(scale, 105, 103, 560, 16);
  int64_t text_y = ScaleY(scale, 101);
  int64_t ink_top = 0, ink_bottom = 0;
  // The sample holds each character FormatDuration can produce, so the box is the same for any
  // value and covers the one drawn before.
  MeasureTextInk("0123456789 :", &ink_top, &ink_bottom);
  int64_t top = erase.y, bottom = erase.y + erase.height;
  // At 96 DPI the box spans 103 to 119 and the text starts at 101: ink from 1 to 20 would widen it
  // to 102 to 121. Without measured ink the scaled box stands.
  if (ink_bottom > ink_top) {
    top = std::min(top, text_y + ink_top);
    bottom = std::max(bottom, text_y + ink_bottom);
  }
  FillBox(erase.x, top, erase.width, bottom - top, PanelBackground);
  SetTransparentText();
  DrawText(ScaleX(scale, 105), text_y, text, TextColor);
}

// 125 gives "02 : 05"; 3725 is 62 minutes and 5 seconds, so "1 : 02 : 05".
std::string FormatDuration(int64_t seconds) {
  int64_t minutes = seconds / 60, second_part = seconds % 60;
  int64_t hours = minutes / 60, minute_part = minutes % 60;
  char text[64];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld : %02lld : %02lld", static_cast<long long>(hours),
                  static_cast<long long>(minute_part), static_cast<long long>(second_part));
  } else {
    std::snprintf(text, sizeof text, "%02lld : %02lld", static_cast<long long>(minute_part),
                  static_cast<long long>(second_part));
  }
  return text;
}

int DrawTimeLeft(int64_t seconds_left) {
  // Nothing true to show (no clock, the song over, an end beyond belief): the row keeps its value.
  if (seconds_left < 0) return 0;
  // The ticks come faster than the seconds: a text the row shows already is not drawn again.
  std::string text = FormatDuration(seconds_left);
  if (text == Countdown && !Behind) return 0;
  Countdown = std::move(text);
  if (Behind || !CanvasIsSeen(CanvasNowPlaying)) {
    DrawWholePanel(CanvasNowPlaying);
    return 0;
  }
  if (!BeginDrawing(CanvasNowPlaying)) return 0;
  DrawCountdown(Countdown, PlatformScale());
  EndDrawing();
  return 0;
}
