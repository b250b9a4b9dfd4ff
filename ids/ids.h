// The small integers by which the program names its window, controls, fonts, image, timer and
// its own event types. Every part names them from here: this header lies below the parts and
// includes none of them, so no part needs app/ for a name.
#pragma once

#include <cstdint>

constexpr int MainWindow = 1;

constexpr int CanvasNowPlaying = 1;
constexpr int CanvasLogo = 2;
constexpr int WebPlayer = 3;
constexpr int TitleLabel = 4;
constexpr int TitleGap = 5;
constexpr int BorderLeft = 6;
constexpr int BorderRight = 7;
constexpr int BorderBottom = 8;
constexpr int CanvasClose = 9;
constexpr int CanvasMinimize = 10;
constexpr int CaptionNote =
    11;  // the small note beside the title: what stop is armed, reconnecting

constexpr int FontHeading = 1;  // 11 points
constexpr int FontArtist = 2;   // 14 points
constexpr int FontText = 3;     // 12 points
constexpr int FontNote = 4;     // 9 points

constexpr int LogoImage = 1;

// The window's context menu, its submenu and their items.
constexpr int WindowMenu = 1;
constexpr int RecentMenu = 2;
constexpr int MenuItemCopy = 1;
constexpr int MenuItemRecent = 2;
constexpr int MenuItemNotify = 3;
// The rows of "Recently played", newest first: items MenuItemFirstRecent to +9.
constexpr int MenuItemFirstRecent = 10;
// "Stop after this song" and the "Sleep timer" submenu with its choices: Off, 15, 30, 60 and 90
// minutes, items MenuItemSleepOff to +4 (apart from the rows of "Recently played").
constexpr int SleepMenu = 3;
constexpr int MenuItemStopAfterSong = 4;
constexpr int MenuItemSleep = 5;
constexpr int MenuItemSleepOff = 30;
// The liked songs: "Like this song", the submenu "Liked songs" with its rows, newest first (items
// MenuItemFirstLiked and up, one a song), "Find this song on the web" and "Export songs…".
constexpr int LikedMenu = 4;
constexpr int MenuItemLike = 6;
constexpr int MenuItemLiked = 7;
constexpr int MenuItemFindOnWeb = 8;
constexpr int MenuItemExport = 9;
constexpr int MenuItemFirstLiked = 1000;

constexpr int PollTimer = 123;
constexpr int PollIntervalMs = 750;
// The stream watchdog's: it loads the player page again after a crash, at once or, after
// repeated crashes, after a pause.
constexpr int WatchdogTimer = 125;
// The stream watchdog's look, once a second, at whether the engine's sound reaches the sound
// server.
constexpr int SoundPathTimer = 126;
// The planned stop's: the fade's start, the stop, and each second of the sleep timer's countdown.
constexpr int StopPlanTimer = 127;
// The engine's renewal: a look at its age once a minute while the listener is paused.
constexpr int RenewalTimer = 128;
// After a network change: the look, four times a second for two seconds, at whether the stream's
// connection still receives data.
constexpr int NetworkLookTimer = 130;
// The wait before the title's note says "reconnecting…" while the sound is missing.
constexpr int ReconnectingTimer = 131;

// The redraw request the program posts to a panel; the data's meaning is the panel's.
constexpr int64_t EventTypeRedraw = 768;
