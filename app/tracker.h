// The song tracker: at every tick of the poll timer it reads the service clock, fetches the
// station's current song once the stored one may have ended, keeps the song on display in
// CurrentSong, and at the tick's end hands the song and its time left to the handler App
// installed.
#pragma once

#include <cstdint>

#include "station/lfm.h"

// The song on display; empty until the first successful fetch. Only the tracker writes it; the
// others learn it from the handler, as a copy.
extern LFM::api_current_song CurrentSong;

// Seconds added to the service's song timestamps before they are compared with its clock: the
// listener hears a song this much later than the service announces it.
constexpr int64_t StreamDelay = 42;

// The service clock at the tracker's last song request; -1 before the first.
extern int64_t SongRequestedAt;

// The service clock now, in microseconds of the reckoning the tracker compares the song's times
// in: its clock answers carried forward on the monotonic clock (NextClockOffset, so that the
// seconds the answers leave out do not make it jump); -1 before the first answer.
int64_t ServiceClockMicroseconds();

// Who hears of the song at the end of every tick: the song on display, its seconds left
// (negative when there is nothing true to show: no clock, the song over, an end beyond belief),
// and whether the tick took it as a new song (its artist, album or title changed; new times alone
// do not make it new). Whoever needs the song later keeps a copy.
using NowPlayingHandler = void (*)(const LFM::api_current_song& song, int64_t seconds_left,
                                   bool new_song);
// Start-up installs one; without one a tick tells no one.
void InstallNowPlaying(NowPlayingHandler handler);

// Handler of the poll timer (PollTimer of MainWindow). It starts the tick and holds it: the rest
// runs in handlers of the main loop as the answers arrive, and the tick ends (EndTimerTick) once
// the song has been handed on.
void OnPollTimer();

// Asks for the clock and the song at once (after the machine woke up): a tick starts now, unless
// one is under way, and the next clock it reads has the song asked for whatever its end says.
void AskForSongNow();
