#include "app/renewal.h"

#include <malloc.h>

#include "app/stop_timer.h"
#include "base/time_scale.h"
#include "ids/ids.h"
#include "player/engine_handover.h"
#include "player/listener.h"
#include "player/stream_watchdog.h"
#include "toolkit/events.h"

namespace {

constexpr int PausedLookMs = 60 * 1000;

bool Looking = false;
bool Trimmed = false;  // the heap trimmed after start-up
bool Played = true;    // the engine played since it got the page: paused, it has grown no more

void OnRenewalTimer() {
  if (ListenerPlays()) {
    StopTimer(MainWindow, RenewalTimer);
    Looking = false;
    return;
  }
  if (Played && RenewEngineOlderThan(RenewWhilePausedSeconds)) Played = false;
}

}  // namespace

void ShowSongInEngineRenewal(const LFM::api_current_song&, int64_t seconds_left, bool new_song) {
  // A fade under way or a stop to come would lose its pause to the new engine's start.
  const bool may = ListenerPlays() && StopNote().empty() && !FadeUnderway();
  if (new_song) {
    // What start-up or the old view freed (resources read, images decoded, the old page's
    // objects) goes back to the system: the allocator would keep about 1.7 MiB of it.
    if (may && EngineSuccessorUnderway() && HandOverToEngineSuccessor()) {
      malloc_trim(0);
    } else {
      DropEngineSuccessor();
      if (!Trimmed) malloc_trim(0);
    }
    Trimmed = true;
    return;
  }
  if (!may || seconds_left > HandOverLeadSeconds) {
    DropEngineSuccessor();
  } else if (EngineSuccessorUnderway() ||
             (seconds_left > 0 && EngineOlderThan(RenewWhilePlayingSeconds))) {
    // Past the end (no time left to show), the new song is due: the one under way waits for it.
    PrepareEngineSuccessor();
  }
}

void NoteListenerForEngineRenewal() {
  DropEngineSuccessor();
  if (ListenerPlays()) Played = true;
  if (ListenerPlays() || Looking) return;
  Looking = true;
  BindTimerEvent(OnRenewalTimer, MainWindow, RenewalTimer);
  StartTimer(MainWindow, RenewalTimer, PausedLookMs / ProgramTimeScale());
}
