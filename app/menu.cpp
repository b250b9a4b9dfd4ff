#include "app/menu.h"

#include <string>
#include <vector>

#include "app/stop_timer.h"
#include "app/tracker.h"
#include "base/i18n.h"
#include "ids/ids.h"
#include "panels/now_playing.h"
#include "station/song_clock.h"
#include "store/history.h"
#include "toolkit/menu.h"

namespace {

constexpr size_t MenuRecentRowCount = 10;

// What Copy puts on the clipboard: the song the panel shows, "" while it shows the placeholders.
std::string MenuCopyText;
// The songs behind the rows of "Recently played" as last shown, newest first.
std::vector<PlayedSong> MenuRecentSongs;

void OnCopyItem(int) {
  CopySongOnDisplay();
}

void OnRecentItem(int item) {
  const size_t row = static_cast<size_t>(item - MenuItemFirstRecent);
  if (row >= MenuRecentSongs.size()) return;
  const std::string text = SongCopyText(MenuRecentSongs[row].Artist, MenuRecentSongs[row].Title);
  if (!text.empty()) CopyToClipboard(text);
}

void OnNotifyItem(int item) {
  AppState.NotifyOnSongChange = MenuItemActive(item);
  SaveState();
}

// The items as they stand now: Copy greyed out without a song, the songs played lately, the
// switch as the state holds it.
void RefreshWindowMenu() {
  SetMenuItemSensitive(MenuItemCopy, !MenuCopyText.empty());
  ClearMenu(RecentMenu);
  MenuRecentSongs = RecentSongs(MenuRecentRowCount);
  for (size_t row = 0; row < MenuRecentSongs.size(); ++row)
    AppendMenuItem(RecentMenu, MenuItemFirstRecent + static_cast<int>(row),
                   RecentSongRow(MenuRecentSongs[row], StreamDelay), OnRecentItem);
  SetMenuItemSensitive(MenuItemRecent, !MenuRecentSongs.empty());
  SetMenuItemActive(MenuItemNotify, AppState.NotifyOnSongChange);
  RefreshStopItems();
}

void OnWindowMenuRequest() {
  RefreshWindowMenu();
  PopUpMenuAtPointer(WindowMenu);
}

}  // namespace

void CreateWindowMenu() {
  // Start-up shows the placeholders.
  MenuCopyText.clear();
  CreateMenu(WindowMenu, "Ormelund-Radio");
  CreateMenu(RecentMenu, _("Recently played"));
  // TRANSLATORS: copies the song on display as "Artist – Title"; the quotation marks and the
  // words between them as the language writes them.
  AppendMenuItem(WindowMenu, MenuItemCopy, _("Copy \u201cArtist \u2013 Title\u201d"), OnCopyItem);
  AppendSubmenu(WindowMenu, MenuItemRecent, _("Recently played"), RecentMenu);
  AppendMenuSeparator(WindowMenu);
  AppendCheckItem(WindowMenu, MenuItemNotify, _("Notify on song change"), OnNotifyItem);
  CreateStopItems();
  RefreshWindowMenu();
  BindMenuRequest(MainWindow, OnWindowMenuRequest);
}

void ShowSongInMenu(const LFM::api_current_song& song, int64_t, bool new_song) {
  if (!new_song) return;
  const ShownSong shown = SongAsShown(song);
  const ShownSong placeholders = Placeholders();
  const bool placeholder = shown.artist == placeholders.artist &&
                           shown.title == placeholders.title && shown.album == placeholders.album;
  MenuCopyText = placeholder ? "" : SongCopyText(shown.artist, shown.title);
  RememberSong({ServiceTimeUtc(song.started_at), song.artist.name, song.title, song.album});
}

void OpenWindowMenuFromKeyboard() {
  RefreshWindowMenu();
  PopUpMenuAtControl(WindowMenu, CanvasNowPlaying);
}

void CopySongOnDisplay() {
  if (!MenuCopyText.empty()) CopyToClipboard(MenuCopyText);
}
