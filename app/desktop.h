// What the desktop learns about the player: an entry as a media player on the session bus (the
// song on display, the listener's playback and volume; the desktop's media controls and media
// keys act through it), the keys of the window, and what screen readers read of the panels and
// buttons that the program draws itself.
#pragma once

#include <cstdint>

#include "station/lfm.h"
#include "station/shown_song.h"

// Start-up: after the controls exist and the stream watchdog is installed, before the player
// page loads.
void ShowOnDesktop();

// Listeners of the tracker's ticks (SongListener), after the panel's: the media-player entry
// names each new song once, with its length, and keeps clients' positions true at every tick; the
// screen reader's rows read what the panel shows, a new song announced, and the countdown as the
// panel draws it (none until the tick after a new song, whose redraw erases it).
void ShowSongInMediaEntry(const ShownSong& shown, const LFM::api_current_song& song,
                          int64_t seconds_left, bool new_song);
void ShowSongInRows(const ShownSong& shown, const LFM::api_current_song& song, int64_t seconds_left,
                    bool new_song);
// While the notification switch is on and the window does not have the focus, a new song is
// told in a desktop notification (summary the title, body the artist and album, the logo as its
// image), each replacing the last.
void ShowSongInNotification(const ShownSong& shown, const LFM::api_current_song& song,
                            int64_t seconds_left, bool new_song);
