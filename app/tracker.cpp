// The song tracker.
//
// A tick is one chain of handlers on the GUI thread: OnPollTimer asks for the clock; OnServerTime
// applies the refresh rule and, when it holds, asks for the song; OnCurrentSong compares and
// takes the song over. The transfers run in the main loop between them, so the window answers
// while the network is slow; the tick ends by handing the song on, and only then is the next one
// armed.
#include "app/tracker.h"

#include <chrono>
#include <climits>

#include "ids/ids.h"
#include "net/lfm_requests.h"
#include "station/refresh_rule.h"
#include "station/song_clock.h"
#include "store/preferences.h"
#include "toolkit/events.h"

LFM::api_current_song CurrentSong;
int64_t SongRequestedAt = -1;

namespace {

int64_t TickNow = -1;  // the service clock of the tick under way
NowPlayingHandler NowPlaying = nullptr;
bool SongWanted = false;                 // the next clock read asks for the song, due or not
int64_t ServiceClockOffset = INT64_MIN;  // the service clock less the monotonic clock, µs

int64_t TrackerMonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Last step of every tick: after any update, so that the time left is that of the song now
// stored.
void EndTick(int64_t now, bool new_song) {
  if (NowPlaying) NowPlaying(CurrentSong, SecondsLeft(CurrentSong, now, StreamDelay), new_song);
  EndTimerTick(MainWindow, PollTimer);
}

// Takes the fetched song over when the artist, album or title differ (exactly, letter case
// included). Other fields never make a song new, but the same song announced with new times (a
// repeat, a set that runs on) takes them: the rule and the countdown follow the new end, and the
// rows on display stay as they are. A record without a name (a break) is taken whole, with no
// countdown, and redrawn only when a song was on display.
void OnCurrentSong(bool ok, const LFM::api_current_song& fetched) {
  bool new_song = false;
  if (ok && SameSong(fetched, CurrentSong)) {
    CurrentSong.started_at = fetched.started_at;
    CurrentSong.ends_at = fetched.ends_at;
  } else if (ok) {
    const bool news = HasName(fetched) || HasName(CurrentSong);
    CurrentSong = fetched;  // every field, the nested artist and the unread ones included
    new_song = news;
  }
  EndTick(TickNow, new_song);
}

// Fetches the current song; OnCurrentSong goes on with the answer.
void UpdateCurrentSong() {
  StartFetchCurrentSong(AppSettings.MainStation, OnCurrentSong);
}

void OnServerTime(int64_t now) {
  TickNow = now;
  if (now >= 0)
    ServiceClockOffset = NextClockOffset(ServiceClockOffset, now, TrackerMonotonicMicroseconds());
  if ((now >= 0 && SongWanted) || SongIsDue(CurrentSong, now, StreamDelay, SongRequestedAt)) {
    SongWanted = false;
    SongRequestedAt = now;
    UpdateCurrentSong();
    return;
  }
  EndTick(now, false);
}

}  // namespace

void InstallNowPlaying(NowPlayingHandler handler) {
  NowPlaying = handler;
}

int64_t ServiceClockMicroseconds() {
  if (ServiceClockOffset == INT64_MIN) return -1;
  return ServiceClockOffset + TrackerMonotonicMicroseconds();
}

void OnPollTimer() {
  HoldTimerTick(MainWindow, PollTimer);
  StartFetchServerTime(OnServerTime);
}

void AskForSongNow() {
  SongWanted = true;
  // A tick under way asks for the song when it reads the clock, or else the next tick does.
  if (!TimerTickHeld(MainWindow, PollTimer)) OnPollTimer();
}
