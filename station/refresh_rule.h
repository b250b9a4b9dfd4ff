// The song tracker's rules of time: when the song on display may have ended, so that the service
// is asked for the current song, and how long it still plays in the listener's stream. Pure
// functions of the song, the service clock and the stream delay; the tracker applies them and
// hands the countdown the seconds it draws.
//
// Times are date values (seconds, -1 for none); the song's are its started_at and ends_at parsed
// afresh at every call.
#pragma once

#include <cstdint>

#include "station/lfm.h"

// An end this far past the service clock is no end the service can mean (the year 9999, a
// broken record): such a song is asked for again once every FarAheadRecheckSeconds instead. A
// long night programme still counts down.
constexpr int64_t FarAheadSeconds = 7 * 24 * 60 * 60;
constexpr int64_t FarAheadRecheckSeconds = 60;

// Whether the current song is to be asked for at service time `now` (-1: the clock was not read,
// never due). Normally once `now` has reached the song's end plus `delay` and passed its start
// plus `delay` (which matters only when the end is unreadable). When the end lies more than
// FarAheadSeconds after `now`: once FarAheadRecheckSeconds have passed since the last song
// request, made at service time `asked_at` (-1: none yet), or when the clock went back behind it.
bool SongIsDue(const LFM::api_current_song& song, int64_t now, int64_t delay, int64_t asked_at);

// The seconds that the song still plays in the listener's stream at service time `now`: its end
// plus `delay` minus `now`. Negative when there is nothing true to show: the clock was not read,
// the record names no song (no artist, title or album: a break, a jingle), the song is over (an
// unreadable end counts as -1), or its end lies more than FarAheadSeconds ahead.
int64_t SecondsLeft(const LFM::api_current_song& song, int64_t now, int64_t delay);

// Whether the record names a song: an artist, a title or an album.
bool HasName(const LFM::api_current_song& song);

// Whether two records name the same song: artist name, album and title equal, letter for letter,
// and not all three empty (a record without a name is no song whose times could be taken over).
// Other fields, the times among them, do not make a song another one.
bool SameSong(const LFM::api_current_song& a, const LFM::api_current_song& b);
