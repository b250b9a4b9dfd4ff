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
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "../support/song_records.h"
#include "../support/temp_folder.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "settings/history.h"
#include "settings/preferences.h"
#include "station/lfm.h"

namespace {

// ---- texts ----

// The bytes as a text of the player: every part between zero bytes decoded as UTF-8.
std::string AsText(std::string_view bytes) {
  std::string text;
  size_t at = 0;
  for (;;) {
    const size_t zero = bytes.find('\0', at);
    text += DecodeUtf8(bytes.substr(at, zero == std::string_view::npos ? zero : zero - at));
    if (zero == std::string_view::npos) return text;
    text.push_back('\0');
    at = zero + 1;
  }
}

bool IsUtf8(const std::string& text) {
  return AsText(text) == text;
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

std::string CheckLoadedHistory(std::string_view bytes) {
  const std::string& folder = PreferencesFolder();
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
  const std::string data = StateFolder();
  std::filesystem::create_directories(data);
  if (!WriteFile(data + "history.jsonl", bytes)) return "cannot write the test file";

  History = HistoryData();
  const size_t loaded = LoadHistory();
  const std::vector<PlayedSong> before = RecentSongs(HistoryMaxLines);
  if (loaded != before.size() || loaded > HistoryMaxLines) return "too many songs loaded";
  for (const PlayedSong& song : before) {
    const std::string failure = CheckHistorySong(song);
    if (!failure.empty()) return failure;
  }

  // A newer song is written whatever the file held, and is read back first, before the songs
  // loaded (all of them, unless the cap or the read limit dropped older ones).
  const PlayedSong fresh = {1765760400, "Fuzz artist", "Fuzz title", "Fuzz album"};
  const auto same = [](const PlayedSong& a, const PlayedSong& b) {
    return a.StartedAt == b.StartedAt && a.Artist == b.Artist && a.Title == b.Title &&
           a.Album == b.Album;
  };
  const bool repeat = !before.empty() && same(before[0], fresh);
  if (RememberSong(fresh) == repeat) return repeat ? "the last song was added again" : "not added";
  History = HistoryData();
  LoadHistory();
  const std::vector<PlayedSong> after = RecentSongs(HistoryMaxLines);
  if (after.empty() || !same(after[0], fresh)) return "the newer song was not read back first";
  const size_t older = after.size() - (repeat ? 0 : 1);
  for (size_t i = 0; i < older; ++i)
    if (i >= before.size() || !same(after[i + (repeat ? 0 : 1)], before[i]))
      return "the songs read back are not those loaded before";
  const bool small = bytes.size() <= (1 << 20) && before.size() < HistoryKeptLines;
  if (small && older != before.size()) return "songs were lost";

  std::string text;
  if (!ReadWholeFile(data + "history.jsonl", &text, bytes.size() + (1 << 20)))
    return "the file cannot be read back";
  if (!text.ends_with('\n') ||
      static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) > HistoryMaxLines)
    return "the file does not end with a line end or has too many lines";
  return "";
}

}  // namespace

std::string FuzzParseApiDate(std::string_view bytes) {
  // The parser gets texts, never raw bytes: a song's times as the record holds them (UTF-8 from
  // the JSON reader, zero characters possible), and the clock's answer body decoded up to its
  // first zero byte with its quotes removed, as FetchServerTime does.
  const std::string inputs[] = {AsText(bytes), RemoveText(DecodeUtf8(bytes), "\"")};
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
  const HistoryData saved = History;
  const std::string failure = CheckLoadedHistory(bytes);
  History = saved;
  return failure;
}
