// The songs played lately, kept across runs, and the program's own state beside them.
//
// Both live in the user's state folder + "qmr/Ormelund-Radio/" ($XDG_STATE_HOME, else
// ~/.local/state): history.jsonl holds one JSON object a line, oldest first,
//   {"started_at":"2026-12-15T01:00:00Z","artist":"...","title":"...","album":"..."}
// (started_at in UTC, null when unknown), and state.json the notification switch.
//
// The history file may be damaged in any way (lines of garbage, binary data, one huge line, a
// file far too big, no permission to read it): loading keeps every good line it finds in the
// file's tail and skips the rest, and the next songs are written all the same. Each line is
// appended whole in one write, so a kill never leaves a line half written after the good ones;
// a file over HistoryMaxLines is replaced by its newer lines through write-and-rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/song_line.h"

// The history in memory, the same songs as the file holds, oldest first.
struct HistoryData {
  std::string Folder;             // state folder ending with '/', set by LoadHistory
  std::vector<PlayedSong> Songs;  // at most HistoryMaxLines
  size_t LinesInFile = 0;         // lines of the file, good and bad; over the cap when unknown
};

// What the program keeps between runs besides the preferences.
struct StateData {
  bool NotifyOnSongChange = false;
};

extern HistoryData History;
extern StateData AppState;

// The file never holds more lines. When the next song would pass the cap, the file is rewritten
// with the newest HistoryKeptLines songs, so that one rewrite serves the next hundred songs
// rather than every song once the file is full.
constexpr size_t HistoryMaxLines = 500;
constexpr size_t HistoryKeptLines = 400;
// Each text is kept to this many characters; a longer line than HistoryMaxLineBytes is no line
// this program wrote and is skipped.
constexpr size_t HistoryMaxTextCharacters = SongMaxTextCharacters;
constexpr size_t HistoryMaxLineBytes = 8 * 1024;

// The user's state folder + "qmr/Ormelund-Radio/" (relative when the state folder is unknown).
std::string StateFolder();

// Sets History.Folder to StateFolder() and reads the newest songs of its history.jsonl: the file
// is read from its end, at most HistoryMaxLines * HistoryMaxLineBytes bytes of it, and every line
// that is not a song as RememberSong writes it is skipped. A missing or unreadable file gives no
// songs. Returns the number of songs read.
size_t LoadHistory();

// How LoadHistory reads the file's bytes, without the file: `tail` holds its last bytes (all of
// them when tail.size() == file_size); the songs and the count of lines go into *history, whose
// Folder stays as it was.
void ReadHistoryText(std::string_view tail, uint64_t file_size, HistoryData* history);
// The line RememberSong writes for a song whose texts are kept (KeepSong), with its line end.
std::string FormatHistoryLine(const PlayedSong& song);

// Adds the song after the newest one, in memory and in the file, unless it is no song (no artist
// and no title, or the panel's placeholders "Artistenname", "Titelname", "Albumname") or the
// newest song already (same texts, same start). The texts are made single-line, valid UTF-8 and
// at most HistoryMaxTextCharacters long first. A file that cannot be appended to (no permission,
// a pipe in its place) is replaced with the songs in memory. True when the song was added and its
// line written; a song that could not be written stays in memory, so that the menu shows it.
bool RememberSong(PlayedSong song);

// The newest `count` songs (fewer when there are fewer), newest first.
std::vector<PlayedSong> RecentSongs(size_t count);

// Reads History.Folder + "state.json" (StateFolder() when no history was loaded) into AppState;
// a missing, unreadable or damaged file gives the defaults. True when the file was read.
bool LoadState();
// Replaces state.json atomically with AppState, making the folder when missing; a file that holds
// those very bytes already is left as it is. True when the file holds the whole state.
bool SaveState();

// The texts for listeners.
// "Artist – Title" (with an en dash, U+2013), each made single-line; only the one that is there
// when the other is empty or blank; "" when both are.
std::string SongCopyText(const std::string& artist, const std::string& title);
// A row of "Recently played": "HH:MM  Artist – Title" (two blanks), the time in local time of the
// moment the listener heard the song start, its start plus the stream's `delay` seconds; "--:--"
// when the start is unknown.
std::string RecentSongRow(const PlayedSong& song, int64_t delay);
