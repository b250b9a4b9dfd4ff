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

// Draws the time left of CurrentSong at the server time `now` into the countdown row.
int DrawTimeLeft(int64_t now);

// "mm : ss", or "h : mm : ss" from one hour on.
std::string FormatDuration(int64_t seconds);
