// The song tracker.
//
// A tick is one chain of handlers on the GUI thread: OnPollTimer asks for the clock; OnServerTime
// applies the refresh rule and, when it holds, asks for the song; OnCurrentSong compares and
// takes the song over. The transfers run in the main loop between them, so the window answers
// while the network is slow; the tick ends with the countdown, and only then is the next one
// armed.
#include "station/tracker.h"

#include "app/ids.h"
#include "panels/now_playing.h"
#include "platform/events.h"
#include "settings/preferences.h"

LFM::api_current_song CurrentSong;
int64_t StreamDelay = 0;

namespace {

int64_t TickNow = -1;  // the service clock of the tick under way

// Last step of every tick: after any update, so that the countdown measures the song now stored.
void EndTick(int64_t now) {
  DrawTimeLeft(now);
  EndTimerTick(MainWindow, PollTimer);
}

// Takes the fetched song over when the artist, album or title differ (exactly, letter case
// included). Other fields, the times among them, never make a song new: while the service still
// names the stored song, its times stay and the next tick asks again.
void OnCurrentSong(bool ok, const LFM::api_current_song& fetched) {
  if (ok && (fetched.artist.name != CurrentSong.artist.name || fetched.album != CurrentSong.album ||
             fetched.title != CurrentSong.title)) {
    CurrentSong = fetched;  // every field, the nested artist and the unread ones included
    PostControlEvent(MainWindow, CanvasNowPlaying, EventTypeRedraw,
                     reinterpret_cast<intptr_t>(&CurrentSong));
  }
  EndTick(TickNow);
}

// Fetches the current song; OnCurrentSong goes on with the answer.
void UpdateCurrentSong() {
  StartFetchCurrentSong(AppSettings.MainStation, OnCurrentSong);
}

void OnServerTime(int64_t now) {
  TickNow = now;
  // Due once the stored song's end lies StreamDelay seconds in the past on the service clock.
  // The second test only matters when the end time is unreadable (-1) but the start is not.
  // An unreadable clock (-1) is below both thresholds: no song request.
  if (now >= ParseApiDate(CurrentSong.ends_at) + StreamDelay &&
      now > ParseApiDate(CurrentSong.started_at) + StreamDelay) {
    UpdateCurrentSong();
    return;
  }
  EndTick(now);
}

}  // namespace

void OnPollTimer() {
  HoldTimerTick(MainWindow, PollTimer);
  StartFetchServerTime(OnServerTime);
}
