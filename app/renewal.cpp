#include "app/renewal.h"

#include "app/stop_timer.h"
#include "ids/ids.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "player/listener.h"
#include "player/stream_watchdog.h"

namespace {

constexpr int PausedLookMs = 60 * 1000;

bool Looking = false;

void OnRenewalTimer() {
  if (ListenerPlays()) {
    StopTimer(MainWindow, RenewalTimer);
    Looking = false;
    return;
  }
  RenewEngineOlderThan(RenewWhilePausedSeconds);
}

}  // namespace

void ShowSongInEngineRenewal(const LFM::api_current_song&, int64_t, bool new_song) {
  // A fade under way or a stop to come would lose its pause to the new engine's start.
  if (new_song && ListenerPlays() && StopNote().empty() && !FadeUnderway())
    RenewEngineOlderThan(RenewWhilePlayingSeconds);
}

void NoteListenerForEngineRenewal() {
  if (ListenerPlays() || Looking) return;
  Looking = true;
  BindTimerEvent(OnRenewalTimer, MainWindow, RenewalTimer);
  StartTimer(MainWindow, RenewalTimer, PausedLookMs / ProgramTimeScale());
}
