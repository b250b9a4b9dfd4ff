// The web engine's process renewed while the listener would not notice it: its memory grows while
// it plays and only a new process starts from its floor again. While they listen, once it is two
// hours old, a successor engine joins the stream beside it in the last seconds of the song and
// takes over at the song change they hear (player/engine_handover.h), never while a planned stop
// is armed; a song without a known end waits for the next. While they are paused or stopped, an
// engine that played is ended once it is an hour old and the page loaded into a new one. The
// program's own heap gives back what start-up freed once the first song shows, and what the old
// view freed after a hand-over.
#pragma once

#include <cstdint>

#include "station/lfm.h"
#include "station/shown_song.h"

constexpr int RenewWhilePausedSeconds = 60 * 60;
constexpr int RenewWhilePlayingSeconds = 2 * 60 * 60;
// How long before the heard end of the song the successor starts (real seconds: the engine's
// start and the stream's join take their own time at every time scale).
constexpr int HandOverLeadSeconds = 15;

// A listener of the tracker's ticks (SongListener): the successor is prepared in the song's
// last seconds and takes over when the new song comes.
void ShowSongInEngineRenewal(const ShownSong& shown, const LFM::api_current_song& song,
                             int64_t seconds_left, bool new_song);

// After each change of the listener's state: a successor under way is dropped (it holds the
// state of before); paused or stopped, the engine's age is looked at once a minute until they
// play again.
void NoteListenerForEngineRenewal();
