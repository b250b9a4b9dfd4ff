#include "app/now_playing.h"

#include "app/desktop.h"
#include "app/menu.h"
#include "app/renewal.h"
#include "app/stop_timer.h"
#include "app/tracker.h"
#include "panels/now_playing.h"
#include "station/shown_song.h"

namespace {

// Everyone who hears of the song, one line each. The panel comes first, so that the others
// describe what the window shows by the time they hear of it.
constexpr SongListener Listeners[] = {
    ShowNowPlaying, ShowSongInMediaEntry, ShowSongInRows,          ShowSongInNotification,
    ShowSongInMenu, ShowSongInStopPlan,   ShowSongInEngineRenewal,
};

}  // namespace

void OnNowPlaying(const LFM::api_current_song& song, int64_t seconds_left, bool new_song) {
  // The song's values once, for all of them.
  const ShownSong shown = SongAsShown(song);
  for (SongListener listener : Listeners) listener(shown, song, seconds_left, new_song);
}
