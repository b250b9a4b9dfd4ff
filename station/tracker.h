// The song tracker: at every tick of the poll timer it reads the service clock, fetches the
// station's current song once the stored one may have ended, keeps the song on display in
// CurrentSong, and has the time-left countdown redrawn.
#pragma once

#include <cstdint>

#include "station/lfm.h"

// The song on display; empty until the first successful fetch. Only the tracker writes it; the
// now-playing panel receives its address with the redraw event.
extern LFM::api_current_song CurrentSong;

// Seconds added to the service's song timestamps before they are compared with its clock: the
// listener hears a song this much later than the service announces it. Start-up sets it to 42.
extern int64_t StreamDelay;

// The service clock at the tracker's last song request; -1 before the first.
extern int64_t SongRequestedAt;

// Handler of the poll timer (PollTimer of MainWindow). It starts the tick and holds it: the rest
// runs in handlers of the main loop as the answers arrive, and the tick ends (EndTimerTick) once
// the countdown has been drawn.
void OnPollTimer();
