// The window's context menu: copying the song on display, the songs played lately (kept across
// runs by store/history.h), liking the song playing and the songs liked (store/likes.h), a web
// search for the song playing, the export of the songs heard (store/song_export.h), the switch for
// notifications of song changes and the stop plan's items, which show what app/stop_timer.h says
// is armed. It opens with a right-button press anywhere outside the web view's player, the Menu
// key and Shift+F10; Ctrl+C copies as its first item does. The stop itself, the stores' files and
// the toolkit's menus are left to their own modules.
#pragma once

#include <cstdint>

#include "station/lfm.h"
#include "station/shown_song.h"
#include "store/likes.h"

// Start-up: makes the menu and binds the window's right-button presses to it; after the window's
// controls exist. The history and the state are loaded before (InitResources).
void CreateWindowMenu();
// Before the menu shows: "Stop after this song" greyed out while no song with a known end plays.
void RefreshStopItems();

// A listener of the tracker's ticks (SongListener): a new song becomes what the menu copies
// and is remembered in the history.
void ShowSongInMenu(const ShownSong& shown, const LFM::api_current_song& song, int64_t seconds_left,
                    bool new_song);

// The window's keys for the menu: Menu and Shift+F10 open it at the now-playing panel, its first
// item selected; Ctrl+C copies the song on display (nothing while the placeholders show).
void OpenWindowMenuFromKeyboard();
void CopySongOnDisplay();

// Likes or unlikes the song (the key L, the notification's button, the menu's check item), and
// tells the screen reader "liked" or "not liked" when that changed. True when the song is as
// asked afterwards (false: the likes file could not be changed).
bool SetSongLiked(const LikedSong& song, bool liked);
// The key L: likes the song playing, or unlikes it when it is liked; nothing while the
// placeholders show.
void ToggleLikeOfSongPlaying();
