// The song tracker.
#include "station/tracker.h"

#include "app/ids.h"
#include "panels/now_playing.h"
#include "platform/events.h"
#include "settings/preferences.h"
#include "station/refresh_rule.h"

LFM::api_current_song CurrentSong;
int64_t StreamDelay = 0;
int64_t SongRequestedAt = -1;

namespace {

// Fetches the current song and takes it over when the artist, album or title differ (exactly,
// letter case included). Other fields never make a song new, but the same song announced with new
// times (a repeat, a set that runs on) takes them: the rule and the countdown follow the new end,
// and the rows on display stay as they are.
void UpdateCurrentSong() {
  LFM::api_current_song fetched;
  if (!FetchCurrentSong(AppSettings.MainStation, &fetched)) return;
  if (SameSong(fetched, CurrentSong)) {
    CurrentSong.started_at = fetched.started_at;
    CurrentSong.ends_at = fetched.ends_at;
    return;
  }
  CurrentSong = fetched;  // every field, the nested artist and the unread ones included
  PostControlEvent(MainWindow, CanvasNowPlaying, EventTypeRedraw,
                   reinterpret_cast<intptr_t>(&CurrentSong));
}

}  // namespace

void OnPollTimer() {
  const int64_t now = FetchServerTime();
  if (SongIsDue(CurrentSong, now, StreamDelay, SongRequestedAt)) {
    SongRequestedAt = now;
    UpdateCurrentSong();
  }
  // After any update, so that the countdown measures the song now stored.
  DrawTimeLeft(now);
}
