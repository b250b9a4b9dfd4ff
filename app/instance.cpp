#include "app/instance.h"

#include "app/stop_timer.h"
#include "config.h"
#include "desktop/instance.h"
#include "ids/ids.h"
#include "player/listener.h"
#include "toolkit/window.h"

namespace {

// Until the window is up, a later start's request to show it has nothing to do: the window is
// about to show itself, in front.
bool WindowUp = false;

void OnPresentRequest() {
  if (WindowUp) RaiseWindow(MainWindow);
}

void OnPlayPauseAction() {
  TogglePlayback();
}

void OnStopAfterSongAction() {
  ArmStopAfterSong();
}

}  // namespace

bool JoinRunningPlayer(const std::string& action) {
  return ClaimInstance(
      ORMELUND_APP_ID,
      {{"play-pause", OnPlayPauseAction}, {"stop-after-song", OnStopAfterSongAction}},
      OnPresentRequest, action);
}

void NoteWindowUpForLaterStarts() {
  WindowUp = true;
}
