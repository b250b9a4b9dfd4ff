// One song as a line of the files in the state folder (history.jsonl, likes.jsonl): the texts as
// they are kept, whether they name a song, and the line written and read,
//   {"<time>":"2026-12-15T01:00:00Z","artist":"...","title":"...","album":"..."}
// with the time in UTC (null when unknown) under a member name of the file's own. Which lines a
// file keeps, and where it lives, is the file's store's (store/history.h, store/likes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One song as the listener heard it: its start as UTC seconds since 1970 (-1: unknown), and its
// texts as the service gave them.
struct PlayedSong {
  int64_t StartedAt = -1;
  std::string Artist;
  std::string Title;
  std::string Album;
};

// Each text is kept to this many characters.
constexpr size_t SongMaxTextCharacters = 256;

// A text as it is kept: one line of valid UTF-8, at most SongMaxTextCharacters characters.
std::string KeptSongText(std::string_view text);
// The song with its texts kept and a time that a four-digit year cannot write made unknown.
void KeepSong(PlayedSong* song);
// Whether the text is empty or blanks only.
bool IsBlankText(std::string_view text);
// Whether the texts name a song: not an artist and a title both blank, not the placeholders the
// now-playing panel shows before the first song ("Artistenname", "Titelname", "Albumname").
bool IsSong(const PlayedSong& song);

// The song's line with its line end, its StartedAt under the member `time`. The texts must be
// kept ones (KeepSong), which hold no control characters.
std::string FormatSongLine(const PlayedSong& song, std::string_view time);
// Reads a line as FormatSongLine writes it: an object whose texts are strings (or missing) and
// whose `time` is a UTC timestamp or null (or missing), its texts kept. False for anything else,
// for a line longer than max_bytes and for a line that holds no song.
bool ParseSongLine(std::string_view line, std::string_view time, size_t max_bytes,
                   PlayedSong* song);
// ParseSongLine's two readings, before the texts are kept: of a line exactly as FormatSongLine
// writes it, without the JSON reader (false for any other line), and of every line through the
// JSON reader. The first is taken where it reads the line, for speed; they must agree wherever it
// does (the fuzz targets check it).
bool ReadWrittenSongLine(std::string_view line, std::string_view time, PlayedSong* song);
bool ReadSongLineAsJson(std::string_view line, std::string_view time, PlayedSong* song);
