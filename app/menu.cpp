#include "app/menu.h"

#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "app/caption.h"
#include "app/stop_timer.h"
#include "app/tracker.h"
#include "base/i18n.h"
#include "base/text.h"
#include "ids/ids.h"
#include "panels/now_playing.h"
#include "station/song_clock.h"
#include "store/history.h"
#include "store/likes.h"
#include "store/song_export.h"
#include "toolkit/accessibility.h"
#include "toolkit/dialog.h"
#include "toolkit/menu.h"

namespace {

constexpr size_t MenuRecentRowCount = 10;
// The web search that "Find this song on the web" opens, the words of the search after it.
constexpr const char* WebSearchAddress = "https://duckduckgo.com/?q=";

// What Copy puts on the clipboard: the song the panel shows, "" while it shows the placeholders.
std::string MenuCopyText;
// The song playing as the service names it, what "Like this song" likes; MenuHasSong is false
// while the panel shows the placeholders.
LikedSong MenuSong;
bool MenuHasSong = false;
// The songs behind the rows of "Recently played" and "Liked songs" as last shown, newest first.
std::vector<PlayedSong> MenuRecentSongs;
std::vector<LikedSong> MenuLikedSongs;

void OnCopyItem(int) {
  CopySongOnDisplay();
}

void OnRecentItem(int item) {
  const size_t row = static_cast<size_t>(item - MenuItemFirstRecent);
  if (row >= MenuRecentSongs.size()) return;
  const std::string text = SongCopyText(MenuRecentSongs[row].Artist, MenuRecentSongs[row].Title);
  if (!text.empty()) CopyToClipboard(text);
}

void OnStopAfterSongItem(int item) {
  SetStopAfterSong(MenuItemActive(item));
}

void OnSleepItem(int item) {
  SetSleepTimer(SleepChoices[item - MenuItemSleepOff]);
}

// The stop plan's items as the plan stands: exactly one sleep choice on (choosing the one that is
// on leaves it on).
void OnStopPlanChange() {
  SetMenuItemActive(MenuItemStopAfterSong, StopAfterSongArmed());
  for (int i = 0; i < static_cast<int>(std::size(SleepChoices)); ++i)
    SetMenuItemActive(MenuItemSleepOff + i, SleepChoices[i] == SleepMinutesArmed());
  ShowCaptionNote(StopNote());
}

void CreateStopItems() {
  AppendMenuSeparator(WindowMenu);
  AppendCheckItem(WindowMenu, MenuItemStopAfterSong, _("Stop after this song"),
                  OnStopAfterSongItem);
  CreateMenu(SleepMenu, _("Sleep timer"));
  for (int i = 0; i < static_cast<int>(std::size(SleepChoices)); ++i) {
    const int minutes = SleepChoices[i];
    // TRANSLATORS: the sleep timer's choices: off, or the minutes until the player stops.
    const std::string text =
        minutes == 0
            ? _("Off")
            : Formatted(ngettext("%d minute", "%d minutes", static_cast<unsigned long>(minutes)),
                        minutes);
    AppendCheckItem(SleepMenu, MenuItemSleepOff + i, text, OnSleepItem);
  }
  AppendSubmenu(WindowMenu, MenuItemSleep, _("Sleep timer"), SleepMenu);
  StartStopPlan(OnStopPlanChange);
}

void OnLikedItem(int item) {
  const size_t row = static_cast<size_t>(item - MenuItemFirstLiked);
  if (row >= MenuLikedSongs.size()) return;
  const std::string text = SongCopyText(MenuLikedSongs[row].Artist, MenuLikedSongs[row].Title);
  if (!text.empty()) CopyToClipboard(text);
}

void OnLikeItem(int item) {
  if (MenuHasSong) SetSongLiked(MenuSong, MenuItemActive(item));
  SetMenuItemActive(MenuItemLike, MenuHasSong && IsLiked(MenuSong));
}

void OnFindItem(int) {
  if (!MenuHasSong) return;
  std::string words = MenuSong.Artist;
  if (!IsBlankText(MenuSong.Title)) words += (IsBlankText(words) ? "" : " ") + MenuSong.Title;
  OpenUri(MainWindow, WebSearchAddress + PercentEncoded(words));
}

void OnExportPath(const std::string& path) {
  if (path.empty() || ExportSongs(path, StreamDelay)) return;
  ShowErrorBox("Ormelund-Radio",
               Formatted(_("The songs could not be saved as %s: its folder cannot be written "
                           "to, or its disk is full."),
                         path.c_str()));
}

void OnExportItem(int) {
  AskWhereToSave(MainWindow, _("Export songs"), SongsExportName, OnExportPath);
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
  SetMenuItemSensitive(MenuItemLike, MenuHasSong);
  SetMenuItemActive(MenuItemLike, MenuHasSong && IsLiked(MenuSong));
  ClearMenu(LikedMenu);
  MenuLikedSongs = LikedSongs();
  for (size_t row = 0; row < MenuLikedSongs.size(); ++row)
    AppendMenuItem(LikedMenu, MenuItemFirstLiked + static_cast<int>(row),
                   SongCopyText(MenuLikedSongs[row].Artist, MenuLikedSongs[row].Title),
                   OnLikedItem);
  SetMenuItemSensitive(MenuItemLiked, !MenuLikedSongs.empty());
  SetMenuItemSensitive(MenuItemFindOnWeb, MenuHasSong);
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
  MenuSong = {};
  MenuHasSong = false;
  CreateMenu(WindowMenu, "Ormelund-Radio");
  CreateMenu(RecentMenu, _("Recently played"));
  CreateMenu(LikedMenu, _("Liked songs"));
  // TRANSLATORS: copies the song on display as "Artist – Title"; the quotation marks and the
  // words between them as the language writes them.
  AppendMenuItem(WindowMenu, MenuItemCopy, _("Copy \u201cArtist \u2013 Title\u201d"), OnCopyItem);
  AppendSubmenu(WindowMenu, MenuItemRecent, _("Recently played"), RecentMenu);
  AppendMenuSeparator(WindowMenu);
  AppendCheckItem(WindowMenu, MenuItemLike, _("Like this song"), OnLikeItem);
  AppendSubmenu(WindowMenu, MenuItemLiked, _("Liked songs"), LikedMenu);
  AppendMenuItem(WindowMenu, MenuItemFindOnWeb, _("Find this song on the web"), OnFindItem);
  AppendMenuItem(WindowMenu, MenuItemExport, _("Export songs\u2026"), OnExportItem);
  AppendMenuSeparator(WindowMenu);
  AppendCheckItem(WindowMenu, MenuItemNotify, _("Notify on song change"), OnNotifyItem);
  CreateStopItems();
  RefreshWindowMenu();
  BindMenuRequest(MainWindow, OnWindowMenuRequest);
}

void ShowSongInMenu(const ShownSong& shown, const LFM::api_current_song& song, int64_t,
                    bool new_song) {
  if (!new_song) return;
  MenuCopyText = shown.known ? SongCopyText(shown.artist, shown.title) : "";
  MenuSong = {song.artist.name, song.title, song.album};
  MenuHasSong = shown.known;
  RememberSong({ServiceTimeUtc(song.started_at), song.artist.name, song.title, song.album});
}

void RefreshStopItems() {
  SetMenuItemSensitive(MenuItemStopAfterSong, StopAfterSongMayBeArmed());
}

void OpenWindowMenuFromKeyboard() {
  RefreshWindowMenu();
  PopUpMenuAtControl(WindowMenu, CanvasNowPlaying);
}

void CopySongOnDisplay() {
  if (!MenuCopyText.empty()) CopyToClipboard(MenuCopyText);
}

bool SetSongLiked(const LikedSong& song, bool liked) {
  const bool was = IsLiked(song);
  if (liked) {
    LikedSong now = song;
    now.LikedAt = static_cast<int64_t>(std::time(nullptr));
    Like(now);
  } else {
    Unlike(song);
  }
  const bool is = IsLiked(song);
  if (is != was) AnnounceInWindow(MainWindow, is ? _("liked") : _("not liked"));
  return is == liked;
}

void ToggleLikeOfSongPlaying() {
  if (MenuHasSong) SetSongLiked(MenuSong, !IsLiked(MenuSong));
}
