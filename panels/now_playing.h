// The now-playing panel and its time-left countdown.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Handler of every event of the now-playing canvas; draws on the redraw event alone.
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
// row as it is.
int DrawTimeLeft(int64_t seconds_left);

// Who hears what the panel shows, after each drawing: the rows' three values (`placeholders`:
// no song yet) and the countdown's value ("" once a redraw of the rows has erased it).
using SongDrawnHandler = void (*)(const std::string& artist, const std::string& title,
                                  const std::string& album, bool placeholders);
using TimeLeftDrawnHandler = void (*)(const std::string& time_left);
void WatchNowPlaying(SongDrawnHandler song_drawn, TimeLeftDrawnHandler time_left_drawn);

// "mm : ss", or "h : mm : ss" from one hour on.
std::string FormatDuration(int64_t seconds);
