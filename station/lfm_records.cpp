// Reading the service's answers onto its records: the current song and the timestamps. Pure code
// over base/, without requests, so that the fuzz targets compile it alone.
#include "base/json.h"
#include "base/text.h"
#include "station/lfm.h"

namespace {

// Maps a parsed answer onto the song record through tables that pair member names with target
// fields, and reads timestamps by a fixed mask.
constexpr const char* TimestampMask = "%yyyy-%mm-%dd %hh:%ii:%ss";
// Ten characters of date, a blank and eight of time, as in "2024-05-01 20:15:00".
constexpr size_t TimestampLength = 19;

}  // namespace

void FillCurrentSong(const JsonValue& document, LFM::api_current_song* record) {
  LFM::api_artist& artist = record->artist;
  // Declared before song_fields, whose "artist" entry refers to it; both tables point into the
  // caller's record.
  const RecordField artist_fields[] = {
      {.name = "name", .text = &artist.name},   {.name = "laut_id", .integer = &artist.laut_id},
      {.name = "url", .text = &artist.url},     {.name = "laut_url", .text = &artist.laut_url},
      {.name = "image", .text = &artist.image}, {.name = "thumb", .text = &artist.thumb},
  };
  const RecordField song_fields[] = {
      {.name = "id", .integer = &record->id},
      {.name = "type", .text = &record->type},
      {.name = "title", .text = &record->title},
      {.name = "album", .text = &record->album},
      {.name = "length", .integer = &record->length},
      {.name = "genre", .text = &record->genre},
      {.name = "releaseyear", .integer = &record->releaseyear},
      {.name = "created_at", .text = &record->created_at},
      {.name = "artist", .nested = artist_fields},
      {.name = "started_at", .text = &record->started_at},
      {.name = "ends_at", .text = &record->ends_at},
  };
  FillRecord(&document, song_fields);
}

int64_t ParseApiDate(const std::string& text) {
  // The cut drops a zone: "2024-05-01 20:15:00 +0200" counts as 20:15:00. ServiceTimeUtc subtracts
  // the offset itself and relies on this.
  return ParseDateMask(TimestampMask, LeftText(text, TimestampLength));
}
