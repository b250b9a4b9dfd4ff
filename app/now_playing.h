// The song's one walk: at the end of every tick the tracker hands the song on display and its
// time left to OnNowPlaying, which makes the song's shown values once (station/shown_song.h) and
// hands them on to everyone who shows or tells of the song. What each listener does is its own.
#pragma once

#include <cstdint>

#include "station/lfm.h"

// The tracker's handler (SongListener), installed at start-up.
void OnNowPlaying(const LFM::api_current_song& song, int64_t seconds_left, bool new_song);
