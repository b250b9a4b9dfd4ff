/*
 * Turns a service record into one-line texts and compares these, not the raw fields, with the
 * placeholders to set known.
 */
#include "station/shown_song.h"

#include "base/text.h"

ShownSong SongAsShown(const LFM::api_current_song& song) {
  ShownSong shown{OneLine(song.artist.name), OneLine(song.title), OneLine(song.album), false};
  shown.known = !ArePlaceholders(shown.artist, shown.title, shown.album);
  return shown;
}

ShownSong NoSongShown() {
  return {std::string(PlaceholderArtist), std::string(PlaceholderTitle),
          std::string(PlaceholderAlbum), false};
}
