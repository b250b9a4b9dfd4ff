#include "panels/now_playing.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "ids/ids.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "station/lfm.h"

constexpr uint32_t PanelBackground = 0x000000;
constexpr uint32_t HeadingColor = 0x876C61;
constexpr uint32_t TextColor = 0xA0867C;

static SongDrawnHandler SongDrawn = nullptr;
static TimeLeftDrawnHandler TimeLeftDrawn = nullptr;

void WatchNowPlaying(SongDrawnHandler song_drawn, TimeLeftDrawnHandler time_left_drawn) {
  SongDrawn = song_drawn;
  TimeLeftDrawn = time_left_drawn;
}

void DrawNowPlayingPanel(const std::string& artist, const std::string& title,
                         const std::string& album, const Scale& scale) {
  auto text = [&](int64_t x, int64_t y, const std::string& value, uint32_t colour) {
    DrawText(ScaleX(scale, x), ScaleY(scale, y), value, colour);
  };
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
  text(95, 101, ":", TextColor);
}

void OnNowPlayingEvent() {
  if (CurrentEventType() != EventTypeRedraw) return;
  std::string artist = "Artistenname", title = "Titelname", album = "Albumname";
  if (intptr_t data = CurrentEventData()) {
    const auto* song = reinterpret_cast<const LFM::api_current_song*>(data);
    // Each value stays on its own row: a line break from the service would cover the next one.
    artist = OneLine(song->artist.name);
    title = OneLine(song->title);
    album = OneLine(song->album);
  }
  if (!BeginDrawing(CurrentEventControl())) return;
  DrawNowPlayingPanel(artist, title, album, PlatformScale());
  EndDrawing();
  if (SongDrawn) SongDrawn(artist, title, album, CurrentEventData() == 0);
}

void DrawCountdown(const std::string& text, const Scale& scale) {
  SelectFont(FontText);
  // The box of the 96 DPI picture, scaled; grown where a value's ink would reach past it, so
  // that no part of a longer value stays behind a shorter one.
  PixelBox erase = ScaleBox(scale, 105, 103, 560, 16);
  int64_t text_y = ScaleY(scale, 101);
  int64_t ink_top = 0, ink_bottom = 0;
  MeasureTextInk("0123456789 :", &ink_top, &ink_bottom);
  int64_t top = erase.y, bottom = erase.y + erase.height;
  if (ink_bottom > ink_top) {
    top = std::min(top, text_y + ink_top);
    bottom = std::max(bottom, text_y + ink_bottom);
  }
  FillBox(erase.x, top, erase.width, bottom - top, PanelBackground);
  SetTransparentText();
  DrawText(ScaleX(scale, 105), text_y, text, TextColor);
}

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
  if (!BeginDrawing(CanvasNowPlaying)) return 0;
  const std::string time_left = FormatDuration(seconds_left);
  DrawCountdown(time_left, PlatformScale());
  EndDrawing();
  if (TimeLeftDrawn) TimeLeftDrawn(time_left);
  return 0;
}
