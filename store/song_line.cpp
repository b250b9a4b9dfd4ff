// A song as one line of JSON in the state folder's files.
#include "store/song_line.h"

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

namespace {

// Whether KeptSongText leaves the text as it is; allocates nothing.
bool IsKeptText(std::string_view text) {
  size_t characters = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters <= SongMaxTextCharacters && IsValidUtf8(text) && IsOneLine(text);
}

}  // namespace

void KeepSong(PlayedSong* song) {
  // Most texts are kept ones already (every text read from a file the program wrote): they are
  // looked at, not made again.
  for (std::string* text : {&song->Artist, &song->Title, &song->Album})
    if (!IsKeptText(*text)) *text = KeptSongText(*text);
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

bool ReadWrittenSongLine(std::string_view line, std::string_view time, PlayedSong* song) {
  // The JSON reader refuses control characters in strings; the decoding is the one ParseJson
  // makes before it reads.
  for (const char c : line)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  std::string decoded;
  if (!IsValidUtf8(line)) decoded = DecodeUtf8(line);
  std::string_view rest = decoded.empty() ? line : decoded;
  const auto take = [&](std::string_view literal) {
    if (!rest.starts_with(literal)) return false;
    rest.remove_prefix(literal.size());
    return true;
  };
  // The rest of a string after its opening quote, with the only escapes a written line holds.
  const auto string = [&](std::string* out) {
    out->clear();
    for (;;) {
      const size_t stop = rest.find_first_of("\"\\");
      if (stop == std::string_view::npos) return false;
      out->append(rest.substr(0, stop));
      const char c = rest[stop];
      rest.remove_prefix(stop + 1);
      if (c == '"') return true;
      if (rest.empty() || (rest.front() != '"' && rest.front() != '\\')) return false;
      out->push_back(rest.front());
      rest.remove_prefix(1);
    }
  };
  // A time holds no escapes.
  std::string_view at;
  const bool head = take("{\"") && take(time) && take("\":");
  if (!head) return false;
  if (take("\"")) {
    const size_t stop = rest.find_first_of("\"\\");
    if (stop == 0 || stop == std::string_view::npos || rest[stop] != '"') return false;
    at = rest.substr(0, stop);
    rest.remove_prefix(stop + 1);
  } else if (!take("null")) {
    return false;
  }
  if (!take(",\"artist\":\"") || !string(&song->Artist) || !take(",\"title\":\"") ||
      !string(&song->Title) || !take(",\"album\":\"") || !string(&song->Album) || rest != "}")
    return false;
  song->StartedAt = at.empty() ? -1 : ParseDateMask(SongTimeMask, at);
  // A time that is not one is the JSON reader's to refuse.
  return at.empty() || song->StartedAt >= 0;
}

bool ReadSongLineAsJson(std::string_view line, std::string_view time, PlayedSong* song) {
  // Most damage is caught before the JSON parser: a line of ours is an object, braces at its ends.
  const size_t first = line.find_first_not_of(" \t\r");
  const size_t last = line.find_last_not_of(" \t\r");
  if (first == std::string_view::npos || line[first] != '{' || line[last] != '}') return false;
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
  return true;
}

bool ParseSongLine(std::string_view line, std::string_view time, size_t max_bytes,
                   PlayedSong* song) {
  if (line.size() > max_bytes) return false;
  if (!ReadWrittenSongLine(line, time, song) && !ReadSongLineAsJson(line, time, song)) return false;
  KeepSong(song);
  return IsSong(*song);
}
