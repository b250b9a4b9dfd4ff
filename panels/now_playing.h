// The now-playing panel and its time-left countdown. It draws what it is handed and tells no one.
#pragma once

#include <cstdint>
#include <string>

#include "base/units.h"
#include "station/lfm.h"

// The values the panel's rows show: a song's artist, title and album, each on one line (a line
// break from the service would cover the next row), or the placeholders before any song.
struct ShownSong {
  std::string artist;
  std::string title;
  std::string album;
};
ShownSong SongAsShown(const LFM::api_current_song& song);
ShownSong Placeholders();

// The panel as a listener of the tracker's ticks (NowPlayingHandler): a new song is kept and the
// panel's redraw posted, which comes from the event queue after the tick and erases the countdown
// until the next one; then the countdown is drawn. While the window is minimised or fully
// covered nothing is drawn: the panel keeps what it would show and draws it whole, at once, when
// the window is seen again.
void ShowNowPlaying(const LFM::api_current_song& song, int64_t seconds_left, bool new_song);

// Forgets the song kept: the next redraw shows the placeholders again, as after start-up.
void ForgetShownSong();

// Handler of every event of the now-playing canvas: on the redraw event (which carries nothing),
// draws the song kept, or the placeholders; when the window is seen again after the panel was
// left undrawn, the whole panel as it stands (the song kept and the countdown).
void OnNowPlayingEvent();

// The panel's picture at a scale, on the drawing in progress: the black surface, the heading, the
// labels with their colons and the three values, each text at its place of the 96 DPI picture
// scaled, in fonts 1 to 3 (loaded at that scale's DPI).
void DrawNowPlayingPanel(const std::string& artist, const std::string& title,
                         const std::string& album, const Scale& scale);

// The countdown row at a scale, on the drawing in progress: its erase box, which covers every
// row that a value's ink reaches, then `text`.
void DrawCountdown(const std::string& text, const Scale& scale);

// Draws `seconds_left` into the countdown row. A negative value (nothing true to show) leaves the
// row as it is, and so does the text the row shows already.
int DrawTimeLeft(int64_t seconds_left);

// "mm : ss", or "h : mm : ss" from one hour on.
std::string FormatDuration(int64_t seconds);
