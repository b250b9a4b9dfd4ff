#include "app/rejoin.h"

#include "app/stop_timer.h"
#include "platform/network_watch.h"
#include "platform/power.h"
#include "player/listener.h"
#include "station/tracker.h"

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

// A change elsewhere (a container's link, a VPN's route) leaves the stream's connection as it was:
// the page looks whether it still carries the stream, and joins it afresh only when not.
void OnNetworkChange() {
  if (ListenerPlays()) LookAtStream();
}

}  // namespace

void FollowSleepAndNetwork() {
  FollowSleep(OnSleepOrWake);
  FollowNetworkChanges(OnNetworkChange);
}
