// The fuzz entries: arbitrary bytes through the player's parsers, with the rules that must hold.
#include "fuzz_targets.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <vector>

#include "../support/song_records.h"
#include "../support/temp_folder.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "station/lfm.h"
#include "store/history.h"
#include "store/likes.h"
#include "store/preferences.h"

namespace {

// ---- texts ----

bool IsUtf8(const std::string& text) {
  return DecodeUtf8KeepingZeros(text) == text;
}

// ---- JSON texts ----

// Whether the bytes are one JSON text (RFC 8259) as the player reads them, decided by the grammar
// alone, independently of the player's reader: white space around one value and nothing else;
// strings of any bytes from 0x20 on (bytes that are not UTF-8 are read leniently, and every escape
// names a character, a surrogate half too) with the escapes \" \\ \/ \b \f \n \r \t \uXXXX;
// numbers of any size; at most JsonMaxDepth arrays and objects inside one another.
class JsonGrammar {
 public:
  explicit JsonGrammar(std::string_view text) : text_(text) {}

  bool WholeText() {
    Space();
    if (!Value(0)) return false;
    Space();
    return at_ == text_.size();
  }

 private:
  bool Value(int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return Object(depth + 1);
      case '[':
        return Array(depth + 1);
      case '"':
        return String();
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default:
        return Number();
    }
  }

  bool Object(int depth) {
    if (depth > JsonMaxDepth) return false;
    ++at_;
    Space();
    if (Take('}')) return true;
    do {
      Space();
      if (at_ >= text_.size() || text_[at_] != '"' || !String()) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      if (!Value(depth)) return false;
      Space();
    } while (Take(','));
    return Take('}');
  }

  bool Array(int depth) {
    if (depth > JsonMaxDepth) return false;
    ++at_;
    Space();
    if (Take(']')) return true;
    do {
      Space();
      if (!Value(depth)) return false;
      Space();
    } while (Take(','));
    return Take(']');
  }

  bool String() {
    ++at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      if (std::string_view("\"\\/bfnrt").find(escape) != std::string_view::npos) continue;
      if (escape != 'u') return false;
      for (int i = 0; i < 4; ++i, ++at_)
        if (at_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_])))
          return false;
    }
    return false;
  }

  bool Number() {
    Take('-');
    if (!Take('0') && !Digits()) return false;
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }

  bool Digits() {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void Space() {
    while (at_ < text_.size() &&
           std::string_view(" \t\n\r").find(text_[at_]) != std::string_view::npos)
      ++at_;
  }

  std::string_view text_;
  size_t at_ = 0;
};

bool IsJsonText(std::string_view bytes) {
  return JsonGrammar(bytes).WholeText();
}

// ---- service timestamps ----

// The date value that the timestamp rules give for `text`, worked out independently of the
// mask parser: the first 19 characters must read Y-M-D h:m:s with runs of 1-4 and 1-2 digits and
// name a real date and time from 1970 on.
int64_t ExpectedDate(std::string_view text) {
  // A character is at least one byte, so the first 19 characters cover at least the first 19
  // bytes; any byte above ASCII among them is part of the prefix and matches no digit or separator.
  const std::string prefix(text.substr(0, 19));
  for (const char c : prefix)
    if (static_cast<unsigned char>(c) >= 0x80) return -1;
  static const std::regex Pattern(
      R"(^(\d{1,4})-(\d{1,2})-(\d{1,2}) (\d{1,2}):(\d{1,2}):(\d{1,2})$)");
  std::smatch m;
  if (!std::regex_match(prefix, m, Pattern)) return -1;
  std::array<int, 6> f;
  for (size_t i = 0; i < f.size(); ++i) f[i] = std::stoi(m[i + 1].str());
  const int year = f[0], month = f[1], day = f[2];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int month_days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > month_days[month - 1] ||
      f[3] > 23 || f[4] > 59 || f[5] > 59)
    return -1;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = f[3];
  fields.tm_min = f[4];
  fields.tm_sec = f[5];
  return static_cast<int64_t>(timegm(&fields));
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes.substr(0, 80)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    }
  }
  return out;
}

// ---- preferences ----

// A private folder for the preferences file (under $TMPDIR when it names one), removed when the
// process ends normally.
struct PrivateFolder {
  std::string path;  // ends with '/'
  PrivateFolder() {
    const char* temp = std::getenv("TMPDIR");
    path = NewTempFolder(temp && temp[0] == '/' ? temp : "/tmp", "fuzz-prefs");
    if (path.empty()) std::abort();
    path += "/";
  }
  ~PrivateFolder() { RemoveTempFolder(path); }
};

const std::string& PreferencesFolder() {
  static const PrivateFolder folder;
  return folder.path;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

std::string CheckLoadedPreferences(std::string_view bytes) {
  const std::string folder = PreferencesFolder();
  if (!WriteFile(folder + "preferences.json", bytes)) return "cannot write the test file";
  AppSettings = AppData{7, 8, 9, 10, folder, "stale"};
  const bool read = LoadPreferences();

  if (AppSettings.WindowW != 730 || AppSettings.WindowH != 195 ||
      AppSettings.MainStation != "ormelund-radio")
    return "the fixed size or station were not set";
  const bool json = bytes.size() <= JsonMaxFileBytes && IsJsonText(bytes);
  if (read != json) return read ? "read a file that is not JSON" : "refused a JSON file";
  if (!read) {
    if (AppSettings.WindowX != 0 || AppSettings.WindowY != 0) return "position not reset";
    if (AppSettings.Preferences != folder) return "the data folder was lost";
    return "";
  }
  if (!IsUtf8(AppSettings.Preferences)) return "the folder is not UTF-8";

  // What was loaded survives a save and a load unchanged, and the saved text is JSON.
  const AppData loaded = AppSettings;
  const std::string text = FormatPreferences(loaded);
  JsonValue document;
  if (!ParseJson(text, &document) || document.members.size() != 6)
    return "the saved text is not a JSON object of six members";
  if (!WriteFile(folder + "preferences.json", text)) return "cannot write the test file";
  AppSettings = AppData{1, 2, 3, 4, folder, "stale"};
  if (!LoadPreferences()) return "the saved text does not load";
  if (AppSettings.WindowX != loaded.WindowX || AppSettings.WindowY != loaded.WindowY ||
      AppSettings.Preferences != loaded.Preferences)
    return "a save and a load changed the values";
  if (FormatPreferences(AppSettings) != text) return "the saved text is not stable";
  return "";
}

// ---- history ----

// What a loaded song must be: a song (artist or title not blank, not the placeholders) of
// single-line UTF-8 texts of at most HistoryMaxTextCharacters characters, with a start that is
// unknown or a four-digit year's.
std::string CheckHistorySong(const PlayedSong& song) {
  for (const std::string* text : {&song.Artist, &song.Title, &song.Album}) {
    if (!IsUtf8(*text)) return "a text is not UTF-8";
    for (const char c : *text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a text holds a control";
    if (LeftText(*text, HistoryMaxTextCharacters) != *text) return "a text is too long";
  }
  const auto blank = [](const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
  };
  if (blank(song.Artist) && blank(song.Title)) return "a song without artist and title";
  if (song.Artist == "Artistenname" && song.Title == "Titelname" && song.Album == "Albumname")
    return "the placeholders were loaded";
  if (song.StartedAt < -1 || song.StartedAt > 253402300799) return "a start out of range";
  return "";
}

// ---- files of lines ----

// The lines of a file by an independent count: its line ends, and one more when its last line has
// none.
size_t LinesOfText(std::string_view bytes) {
  const auto ends = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return ends + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

// What LinesNewestFirst hands on, worked out independently: the file's lines split at their ends
// (its last line end ends a line), those wholly within the last max_bytes before that end, from
// the newest back until `keep` has kept max_taken of them.
struct ExpectedLines {
  std::vector<std::string_view> lines;
  bool all = false;
};
ExpectedLines LinesOfTail(std::string_view tail, uint64_t file_size, size_t max_bytes,
                          size_t max_taken, const std::function<bool(std::string_view)>& keep) {
  ExpectedLines expected;
  if (file_size == 0) {
    expected.all = true;
    return expected;
  }
  std::string_view view = tail;
  if (view.ends_with('\n')) view.remove_suffix(1);
  bool from_start = tail.size() == file_size;
  if (view.size() > max_bytes) {
    view = view.substr(view.size() - max_bytes);
    from_start = false;
  }
  std::vector<std::string_view> split;
  for (size_t start = 0;;) {
    const size_t end = view.find('\n', start);
    split.push_back(view.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A first piece that does not start the file may be the end of a longer line.
  const size_t whole_from = from_start ? 0 : 1;
  size_t kept = 0;
  size_t at = split.size();
  while (at > whole_from && kept < max_taken) {
    --at;
    expected.lines.push_back(split[at]);
    if (keep(split[at])) ++kept;
  }
  expected.all = from_start && at == 0;
  return expected;
}

// LinesNewestFirst on the bytes as the whole file and as parts of a longer one (tails, fewer bytes
// looked at, walks that stop early) against the independent split.
std::string CheckLineWalk(std::string_view bytes) {
  const auto keep = [](std::string_view line) { return !line.empty() && line.front() == '{'; };
  const size_t size = bytes.size();
  const struct {
    std::string_view tail;
    uint64_t file_size;
    size_t max_bytes, max_taken;
  } walks[] = {
      {bytes, size, SIZE_MAX, SIZE_MAX},
      {bytes, size, size / 2 + 1, 1 + size % 3},
      {bytes.substr(size / 3), size, SIZE_MAX, SIZE_MAX},
      {bytes.substr(size / 3), size + size % 2, size / 4, 2},
  };
  for (const auto& walk : walks) {
    std::vector<std::string_view> lines;
    const LinesSeen seen = LinesNewestFirst(walk.tail, walk.file_size, walk.max_bytes,
                                            walk.max_taken, [&](std::string_view line) {
                                              lines.push_back(line);
                                              return keep(line);
                                            });
    const ExpectedLines expected =
        LinesOfTail(walk.tail, walk.file_size, walk.max_bytes, walk.max_taken, keep);
    if (lines != expected.lines || seen.lines != lines.size()) return "lines handed on wrongly";
    if (seen.all != expected.all) return "whether all lines were seen is wrong";
  }
  return "";
}

// The first line (of an input of even length; else the last): where it reads as a written one
// without the JSON reader, the JSON reader reads it alike. The JSON reader is the slow one, so one
// line an input; the mutations move lines about.
std::string CheckLineReadings(std::string_view bytes, std::string_view time) {
  std::string_view line = bytes;
  if (bytes.size() % 2 == 0) {
    line = bytes.substr(0, std::min(bytes.find('\n'), bytes.size()));
  } else {
    if (line.ends_with('\n')) line.remove_suffix(1);
    const size_t start = line.rfind('\n');
    if (start != std::string_view::npos) line.remove_prefix(start + 1);
  }
  PlayedSong fast, json;
  if (!ReadWrittenSongLine(line, time, &fast)) return "";
  if (!ReadSongLineAsJson(line, time, &json)) return "a written line the JSON reader refuses";
  if (fast.StartedAt != json.StartedAt || fast.Artist != json.Artist || fast.Title != json.Title ||
      fast.Album != json.Album)
    return "a written line read otherwise by the JSON reader";
  return "";
}

// Whether a reader counted the file's lines right: exactly, or as not all read (`unknown`) when it
// stopped early (at the most songs it keeps) or the file is longer than it reads.
bool LinesCounted(size_t counted, size_t unknown, std::string_view bytes, bool stopped,
                  size_t read_bytes) {
  return counted == LinesOfText(bytes) ||
         (counted == unknown && (stopped || bytes.size() > read_bytes));
}

// ---- history ----

bool SamePlayedSongs(const std::vector<PlayedSong>& a, const std::vector<PlayedSong>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.StartedAt == y.StartedAt && x.Artist == y.Artist && x.Title == y.Title &&
           x.Album == y.Album;
  });
}

// The history's reader on the bytes of a whole file, as LoadHistory reads one.
std::string CheckLoadedHistory(std::string_view bytes) {
  for (const std::string& failure : {CheckLineWalk(bytes), CheckLineReadings(bytes, "started_at")})
    if (!failure.empty()) return failure;
  HistoryData read;
  ReadHistoryText(bytes, bytes.size(), &read);
  if (read.Songs.size() > HistoryMaxLines) return "too many songs loaded";
  for (const PlayedSong& song : read.Songs) {
    const std::string failure = CheckHistorySong(song);
    if (!failure.empty()) return failure;
  }
  // The count of lines decides when the next song rewrites the file.
  if (!LinesCounted(read.LinesInFile, HistoryMaxLines + 1, bytes,
                    read.Songs.size() == HistoryMaxLines, HistoryMaxLines * HistoryMaxLineBytes))
    return "the file's lines were miscounted";
  if (read.Songs.size() > LinesOfText(bytes)) return "more songs than lines";

  // What was loaded, written back as RewriteHistory writes it, reads back the same; with a newer
  // song appended as RememberSong appends it, that song is read as the newest after them (the
  // oldest dropped at the cap).
  std::string text;
  for (const PlayedSong& song : read.Songs) text += FormatHistoryLine(song);
  HistoryData again;
  ReadHistoryText(text, text.size(), &again);
  if (!SamePlayedSongs(again.Songs, read.Songs) || again.LinesInFile != read.Songs.size())
    return "the songs written back do not read back the same";
  const PlayedSong fresh = {1765760400, "Fuzz artist", "Fuzz title", "Fuzz album"};
  text += FormatHistoryLine(fresh);
  ReadHistoryText(text, text.size(), &again);
  std::vector<PlayedSong> expected = read.Songs;
  expected.push_back(fresh);
  if (expected.size() > HistoryMaxLines) expected.erase(expected.begin());
  if (!SamePlayedSongs(again.Songs, expected))
    return "a newer song appended does not read back after the songs loaded";
  return "";
}

// ---- likes ----

// The texts that make a like, and the like with its time.
std::string LikeKeyText(const LikedSong& song) {
  return song.Artist + '\0' + song.Title + '\0' + song.Album;
}

std::string LikeText(const LikedSong& song) {
  return LikeKeyText(song) + '\0' + std::to_string(song.LikedAt);
}

bool SameLikes(const std::vector<LikedSong>& a, const std::vector<LikedSong>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return LikeText(x) == LikeText(y); });
}

// The likes' reader on the bytes of a whole file, as LoadLikes reads one.
std::string CheckLoadedLikes(std::string_view bytes) {
  for (const std::string& failure : {CheckLineWalk(bytes), CheckLineReadings(bytes, "liked_at")})
    if (!failure.empty()) return failure;
  LikesData read;
  ReadLikesText(bytes, bytes.size(), &read);
  if (read.Songs.size() > LikesMaxSongs) return "too many liked songs";
  std::set<std::string> seen;
  for (const LikedSong& like : read.Songs) {
    const std::string failure =
        CheckHistorySong({like.LikedAt, like.Artist, like.Title, like.Album});
    if (!failure.empty()) return failure;
    if (!seen.insert(LikeKeyText(like)).second) return "a song liked twice";
    if (FormatLikeLine(like).size() > LikesMaxLineBytes) return "a line too long to read back";
  }
  if (!LinesCounted(read.LinesInFile, SIZE_MAX, bytes, read.Songs.size() == LikesMaxSongs,
                    LikesReadBytes))
    return "the file's lines were miscounted";
  if (read.Songs.size() > LinesOfText(bytes)) return "more songs than lines";

  // In memory every song read is liked, newest first, and a song not read is not.
  const LikesData saved = Likes;
  Likes = read;
  const LikedSong fresh = {"Fuzz artist", "Fuzz title", "Fuzz album", 1765760400};
  bool all_liked = true;
  for (const LikedSong& like : read.Songs) all_liked = all_liked && IsLiked(like);
  const bool fresh_liked = IsLiked(fresh);
  const std::vector<LikedSong> newest_first = LikedSongs();
  Likes = saved;
  if (!all_liked) return "a song read is not liked";
  if (fresh_liked != seen.contains(LikeKeyText(fresh))) return "a song not read is liked";
  if (!SameLikes(newest_first, std::vector<LikedSong>(read.Songs.rbegin(), read.Songs.rend())))
    return "the liked songs are not newest first";

  // What was read, written back as a rewrite writes it, reads back the same. A like appended as
  // Like appends it reads as the newest after them; so does a song the file then holds again (the
  // oldest appended once more, for inputs of odd length): its later line counts.
  std::string text;
  for (const LikedSong& like : read.Songs) text += FormatLikeLine(like);
  LikesData again;
  ReadLikesText(text, text.size(), &again);
  if (!SameLikes(again.Songs, read.Songs) || again.LinesInFile != read.Songs.size())
    return "the likes written back do not read back the same";
  if (read.Songs.size() >= LikesMaxSongs) return "";
  const LikedSong appended = read.Songs.empty() || bytes.size() % 2 == 0 ? fresh : read.Songs[0];
  text += FormatLikeLine(appended);
  ReadLikesText(text, text.size(), &again);
  std::vector<LikedSong> expected;
  for (const LikedSong& like : read.Songs)
    if (LikeKeyText(like) != LikeKeyText(appended)) expected.push_back(like);
  expected.push_back(appended);
  if (!SameLikes(again.Songs, expected)) return "a like appended does not read back as the newest";
  return "";
}

}  // namespace

std::string FuzzParseApiDate(std::string_view bytes) {
  // The parser gets texts, never raw bytes: a song's times as the record holds them (UTF-8 from
  // the JSON reader, zero characters possible), and the clock's answer body decoded up to its
  // first zero byte with its quotes removed, as FetchServerTime does.
  const std::string inputs[] = {DecodeUtf8KeepingZeros(bytes), RemoveText(DecodeUtf8(bytes), "\"")};
  for (const std::string& text : inputs) {
    const int64_t value = ParseApiDate(text);
    const int64_t expected = ExpectedDate(text);
    if (value != expected)
      return "ParseApiDate(\"" + Printable(text) + "\") gave " + std::to_string(value) +
             ", expected " + std::to_string(expected);
  }
  return "";
}

std::string FuzzCurrentSong(std::string_view bytes) {
  // The client's reading of an answer body: HttpGetJson's parse, then the filling.
  JsonValue document;
  const bool parsed = ParseJson(bytes, &document);
  if (parsed != IsJsonText(bytes))
    return parsed ? "read a body that is not JSON" : "refused a JSON body";
  if (!parsed) {
    if (document.type != JsonType::Null) return "a refused document is not left empty";
    return "";
  }
  LFM::api_current_song record = OldSong();
  FillCurrentSong(document, &record);

  for (const std::string* text :
       {&record.type, &record.title, &record.album, &record.genre, &record.created_at,
        &record.artist.name, &record.artist.url, &record.artist.laut_url, &record.artist.image,
        &record.artist.thumb, &record.started_at, &record.ends_at})
    if (!IsUtf8(*text)) return "a text is not UTF-8";
  LFM::api_current_song fresh;
  FillCurrentSong(document, &fresh);
  if (SongJson(record) != SongJson(fresh)) return "the old content survived the filling";
  if (document.type != JsonType::Object && SongJson(record) != SongJson({}))
    return "a document that is no object filled the record";

  // The record, written back as an answer, reads back the same.
  const std::string answer = SongJson(record);
  JsonValue again;
  if (!ParseJson(answer, &again)) return "the record written as JSON does not parse";
  LFM::api_current_song reread;
  FillCurrentSong(again, &reread);
  if (SongJson(reread) != answer) return "the record does not read back the same";
  return "";
}

std::string FuzzPreferences(std::string_view bytes) {
  const AppData saved = AppSettings;
  const std::string failure = CheckLoadedPreferences(bytes);
  AppSettings = saved;
  return failure;
}

std::string FuzzHistory(std::string_view bytes) {
  return CheckLoadedHistory(bytes);
}

std::string FuzzLikes(std::string_view bytes) {
  return CheckLoadedLikes(bytes);
}
