// The songs of the history as a file the listener takes along: CSV as RFC 4180 writes it (UTF-8,
// CR LF line ends), a header line `heard_at,artist,title,album,liked` and one row a song, oldest
// first, with a mark for the songs they liked. The save dialog and its message are the program's;
// this is the text and its writing, without any toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/song_line.h"

// The file's name a save dialog proposes.
constexpr const char* SongsExportName = "ormelund-radio-songs.csv";

// The songs (oldest first, as History.Songs holds them) as the file's text. heard_at is the moment
// the listener heard the song start, its StartedAt plus the stream's `delay` seconds, in local ISO
// 8601 with its offset from UTC ("2027-01-04T19:42:07+01:00"; empty when the start is unknown);
// liked is 1 for a song that is liked (IsLiked), else 0.
std::string SongsCsv(const std::vector<PlayedSong>& songs, int64_t delay);

// Writes every song of the history (History.Songs) to `path`: to a temporary file in its folder,
// renamed into place, readable as the user's umask allows. False, and nothing left behind, when it
// cannot be written (a folder that cannot be written or is missing, a full disk, a folder in the
// file's place); a file that was there then stays as it was.
bool ExportSongs(const std::string& path, int64_t delay);
