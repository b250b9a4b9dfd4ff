#include "app/now_playing.h"

#include "app/desktop.h"
#include "app/menu.h"
#include "app/renewal.h"
#include "app/stop_timer.h"
#include "app/tracker.h"
#include "panels/now_playing.h"

namespace {

// Everyone who hears of the song, one line each. The panel comes first, so that the others
// describe what the window shows by the time they hear of it.
constexpr NowPlayingHandler Listeners[] = {
    ShowNowPlaying, ShowSongInMediaEntry, ShowSongInRows,          ShowSongInNotification,
    ShowSongInMenu, ShowSongInStopPlan,   ShowSongInEngineRenewal,
};

}  // namespace

void OnNowPlaying(const LFM::api_current_song& song, int64_t seconds_left, bool new_song) {
  for (NowPlayingHandler listener : Listeners) listener(song, seconds_left, new_song);
}
