// A song as one line of JSON in the state folder's files.
#include "settings/song_line.h"

#include <ctime>
#include <utility>

#include "base/json.h"
#include "base/text.h"

namespace {

constexpr const char* SongTimeMask = "%yyyy-%mm-%ddT%hh:%ii:%ssZ";
// 9999-12-31 23:59:59 UTC: the last time a four-digit year can write.
constexpr int64_t LastWritableTime = 253402300799;

// Placeholders that the now-playing panel shows before the first song: never a song.
constexpr std::string_view PlaceholderArtist = "Artistenname";
constexpr std::string_view PlaceholderTitle = "Titelname";
constexpr std::string_view PlaceholderAlbum = "Albumname";

// A kept text between quotes: it holds no control characters, so only the quote and the
// backslash need escaping.
std::string QuotedLineText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatSongTime(int64_t seconds) {
  if (seconds < 0) return "null";
  const time_t moment = static_cast<time_t>(seconds);
  tm fields;
  char text[32];
  if (gmtime_r(&moment, &fields) == nullptr ||
      strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields) == 0)
    return "null";
  return std::string("\"") + text + "\"";
}

}  // namespace

// OneLine leaves no zero byte for DecodeUtf8 to stop at.
std::string KeptSongText(std::string_view text) {
  return LeftText(DecodeUtf8(OneLine(text)), SongMaxTextCharacters);
}

void KeepSong(PlayedSong* song) {
  song->Artist = KeptSongText(song->Artist);
  song->Title = KeptSongText(song->Title);
  song->Album = KeptSongText(song->Album);
  if (song->StartedAt < 0 || song->StartedAt > LastWritableTime) song->StartedAt = -1;
}

bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

bool IsSong(const PlayedSong& song) {
  if (IsBlankText(song.Artist) && IsBlankText(song.Title)) return false;
  return !(song.Artist == PlaceholderArtist && song.Title == PlaceholderTitle &&
           song.Album == PlaceholderAlbum);
}

std::string FormatSongLine(const PlayedSong& song, std::string_view time) {
  return "{\"" + std::string(time) + "\":" + FormatSongTime(song.StartedAt) +
         ",\"artist\":" + QuotedLineText(song.Artist) + ",\"title\":" + QuotedLineText(song.Title) +
         ",\"album\":" + QuotedLineText(song.Album) + "}\n";
}

bool ParseSongLine(std::string_view line, std::string_view time, size_t max_bytes,
                   PlayedSong* song) {
  // Most damage is caught before the JSON parser: a line of ours is an object, braces at its ends.
  const size_t first = line.find_first_not_of(" \t\r");
  const size_t last = line.find_last_not_of(" \t\r");
  if (line.size() > max_bytes || first == std::string_view::npos || line[first] != '{' ||
      line[last] != '}')
    return false;
  JsonValue value;
  if (!ParseJson(line, &value) || value.type != JsonType::Object) return false;
  const std::pair<const char*, std::string*> texts[] = {
      {"artist", &song->Artist}, {"title", &song->Title}, {"album", &song->Album}};
  for (const auto& [name, text] : texts) {
    const JsonValue* member = FindMember(value, name);
    if (member != nullptr && member->type != JsonType::String) return false;
    *text = member != nullptr ? member->text : "";
  }
  song->StartedAt = -1;
  const JsonValue* at = FindMember(value, time);
  if (at != nullptr && at->type == JsonType::String) {
    song->StartedAt = ParseDateMask(SongTimeMask, at->text);
    if (song->StartedAt < 0) return false;
  } else if (at != nullptr && at->type != JsonType::Null) {
    return false;
  }
  KeepSong(song);
  return IsSong(*song);
}
