// What the desktop learns about the player: an entry as a media player on the session bus (the
// song on display, the listener's playback and volume; the desktop's media controls and media
// keys act through it), the keys of the window, and what screen readers read of the panels and
// buttons that the program draws itself.
#pragma once

#include <string>

// Start-up: after the controls exist and the stream watchdog is installed, before the player
// page loads.
void ShowOnDesktop();

// What the now-playing panel drew: the song's three values, or its placeholders.
void ShowSongOnDesktop(const std::string& artist, const std::string& title,
                       const std::string& album, bool placeholders);

// The value the countdown row shows now ("" once the panel's redraw has erased it).
void ShowTimeLeftOnDesktop(const std::string& time_left);
