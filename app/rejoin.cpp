#include "app/rejoin.h"

#include "app/caption.h"
#include "app/stop_timer.h"
#include "app/tracker.h"
#include "base/time_scale.h"
#include "desktop/network_watch.h"
#include "desktop/power.h"
#include "ids/ids.h"
#include "player/listener.h"
#include "player/player_page.h"
#include "player/stream_watchdog.h"
#include "toolkit/events.h"

namespace {

// Going to sleep, the stream is let go, so that no dead connection is left to play on waking;
// after waking, the listener is back on the live stream and the panel on the song playing now.
void OnSleepOrWake(bool going_to_sleep) {
  // First: a stop that fell due during the sleep pauses the player, and the rejoin leaves it so.
  NoteSleepForStopPlan(going_to_sleep);
  if (going_to_sleep) {
    DropStream();
    return;
  }
  RejoinStream();
  AskForSongNow();
}

// After a network change, the stream's connection must go on receiving data: looked at every
// NetworkLookStepMs over NetworkLookMs, while the page looks whether the position advances.
constexpr int NetworkLookMs = 2000;
constexpr int NetworkLookStepMs = 250;
// A live stream's data arrives many times a second, whether or not the engine reads it yet: the
// kernel times what it received.
constexpr int64_t ConnectionQuietMs = 1000;
int NetworkLookSteps = 0;

// Joins the stream afresh when its connection lost its address or route (it is dead: at once), or
// has received nothing for ConnectionQuietMs (it hangs); true when it did.
bool RejoinDeadConnection() {
  const ConnectionLook look = LookAtConnections(StreamPort);
  if (!look.path_lost && !(look.connections > 0 && look.quiet_ms >= ConnectionQuietMs))
    return false;
  RejoinStream();
  return true;
}

void OnNetworkLookTimer() {
  if (!ListenerPlays() || RejoinDeadConnection() ||
      ++NetworkLookSteps >= NetworkLookMs / NetworkLookStepMs)
    StopTimer(MainWindow, NetworkLookTimer);
}

// A change elsewhere (a container's link, a VPN's route) leaves the stream's connection as it was:
// it is joined afresh only when the look finds it dead.
void OnNetworkChange() {
  StopTimer(MainWindow, NetworkLookTimer);
  if (!ListenerPlays() || RejoinDeadConnection()) return;
  LookAtStream();
  NetworkLookSteps = 0;
  StartTimer(MainWindow, NetworkLookTimer, NetworkLookStepMs);
}

void OnReconnectingTimer() {
  StopTimer(MainWindow, ReconnectingTimer);
  if (SoundMissing()) ShowReconnectingNote(true);
}

void OnSoundMissing(bool missing) {
  if (missing) {
    StartTimer(MainWindow, ReconnectingTimer, ReconnectingAfterMs / ProgramTimeScale());
    return;
  }
  StopTimer(MainWindow, ReconnectingTimer);
  ShowReconnectingNote(false);
}

}  // namespace

void ShowReconnectingInCaption() {
  BindTimerEvent(OnReconnectingTimer, MainWindow, ReconnectingTimer);
  FollowSoundMissing(OnSoundMissing);
}

void FollowSleepAndNetwork() {
  BindTimerEvent(OnNetworkLookTimer, MainWindow, NetworkLookTimer);
  FollowSleep(OnSleepOrWake);
  FollowNetworkChanges(OnNetworkChange);
}
