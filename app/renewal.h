// The web engine's process renewed while the listener would not notice it: its memory grows while
// it plays and only a new process starts from its floor again. While they are paused or stopped it
// is renewed once it is an hour old; while they listen, at the song change they hear once it is
// two hours old (a new connection costs a moment of the new song's start), never while a planned
// stop is armed.
#pragma once

#include <cstdint>

#include "station/lfm.h"

constexpr int RenewWhilePausedSeconds = 60 * 60;
constexpr int RenewWhilePlayingSeconds = 2 * 60 * 60;

// A listener of the tracker's ticks (NowPlayingHandler): a new song is the moment while playing.
void ShowSongInEngineRenewal(const LFM::api_current_song& song, int64_t seconds_left,
                             bool new_song);

// After each change of the listener's state: paused or stopped, the engine's age is looked at
// once a minute until they play again.
void NoteListenerForEngineRenewal();
