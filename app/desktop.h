// What the desktop learns about the player: an entry as a media player on the session bus (the
// song on display, the listener's playback and volume; the desktop's media controls and media
// keys act through it), the keys of the window, and what screen readers read of the panels and
// buttons that the program draws itself.
#pragma once

#include <cstdint>

#include "station/lfm.h"

// Start-up: after the controls exist and the stream watchdog is installed, before the player
// page loads.
void ShowOnDesktop();

// Listeners of the tracker's ticks (NowPlayingHandler), after the panel's: the media-player entry
// names each new song once; the screen reader's rows read what the panel shows, a new song
// announced, and the countdown as the panel draws it (none until the tick after a new song, whose
// redraw erases it).
void ShowSongInMediaEntry(const LFM::api_current_song& song, int64_t seconds_left, bool new_song);
void ShowSongInRows(const LFM::api_current_song& song, int64_t seconds_left, bool new_song);
