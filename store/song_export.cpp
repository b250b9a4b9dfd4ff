// The history's songs as CSV, with the likes' marks.
#include "store/song_export.h"

#include "base/csv.h"
#include "base/files.h"
#include "base/text.h"
#include "store/history.h"
#include "store/likes.h"

std::string SongsCsv(const std::vector<PlayedSong>& songs, int64_t delay) {
  std::string text = CsvRecord({"heard_at", "artist", "title", "album", "liked"});
  for (const PlayedSong& song : songs) {
    // An unknown start must be caught before the delay is added: -1 plus 42 would pass for 41, a
    // moment in 1970.
    const std::string heard = song.StartedAt < 0 ? "" : LocalIsoTime(song.StartedAt + delay);
    // Matched by the texts alone, so each play of a liked song gets "1".
    const bool liked = IsLiked({song.Artist, song.Title, song.Album});
    text += CsvRecord({heard, song.Artist, song.Title, song.Album, liked ? "1" : "0"});
  }
  return text;
}

bool ExportSongs(const std::string& path, int64_t delay) {
  // Exports the list in memory, oldest first, even songs the history file could not take.
  return WriteUserFileAtomically(path, SongsCsv(History.Songs, delay));
}
