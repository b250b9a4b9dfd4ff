// What the window shows of a song: its artist, title and album as the now-playing panel's rows
// draw them, made once a tick from the song and handed to everyone who shows or tells of it, and
// the placeholders the rows show before any song. It leaves out drawing and telling: the panel,
// the desktop's rows, entry and notification and the menu do that with the values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "station/lfm.h"

// The rows' values before the first song: never a song's.
inline constexpr std::string_view PlaceholderArtist = "Artistenname";
inline constexpr std::string_view PlaceholderTitle = "Titelname";
inline constexpr std::string_view PlaceholderAlbum = "Albumname";

// A song's values each on one line (a line break from the service would cover the next row), and
// whether they name a song: not when they are the three placeholders.
struct ShownSong {
  std::string artist;
  std::string title;
  std::string album;
  bool known = false;
};

ShownSong SongAsShown(const LFM::api_current_song& song);
// The placeholders, known false.
ShownSong NoSongShown();

// Whether the three texts are the placeholders (inline: the stores' readers, which the fuzz build
// compiles alone, ask it too).
inline bool ArePlaceholders(std::string_view artist, std::string_view title,
                            std::string_view album) {
  return artist == PlaceholderArtist && title == PlaceholderTitle && album == PlaceholderAlbum;
}

// A listener of the song's ticks: the values shown, the song they were made from (for the
// call alone: whoever needs it later keeps a copy), its time left as the tracker hands it
// (negative: nothing true to show) and whether the song is new in this tick.
using SongListener = void (*)(const ShownSong& shown, const LFM::api_current_song& song,
                              int64_t seconds_left, bool new_song);
