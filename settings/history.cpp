// The songs played lately and the program's state, in the user's state folder.
#include "settings/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "settings/preferences.h"

HistoryData History;
StateData AppState;

namespace {

constexpr std::string_view StateFolderName = "qmr/Ormelund-Radio/";
constexpr std::string_view HistoryFileName = "history.jsonl";
constexpr std::string_view StateFileName = "state.json";
constexpr std::string_view NotifyMember = "notify_on_song_change";
constexpr const char* StartMask = "%yyyy-%mm-%ddT%hh:%ii:%ssZ";
// 9999-12-31 23:59:59 UTC: the last start a four-digit year can write.
constexpr int64_t LastWritableStart = 253402300799;
// The file is read from its end in pieces of this size.
constexpr size_t TailChunkBytes = 64 * 1024;

// Placeholders that the now-playing panel shows before the first song: never a song.
constexpr std::string_view PlaceholderArtist = "Artistenname";
constexpr std::string_view PlaceholderTitle = "Titelname";
constexpr std::string_view PlaceholderAlbum = "Albumname";

std::string FolderOfFiles() {
  return History.Folder.empty() ? StateFolder() : History.Folder;
}

std::string HistoryPath() {
  return FolderOfFiles() + std::string(HistoryFileName);
}

// A text as it is kept: one line of valid UTF-8 (OneLine leaves no zero byte for DecodeUtf8 to
// stop at), at most HistoryMaxTextCharacters long.
std::string KeptText(std::string_view text) {
  return LeftText(DecodeUtf8(OneLine(text)), HistoryMaxTextCharacters);
}

void MakeKept(PlayedSong* song) {
  song->Artist = KeptText(song->Artist);
  song->Title = KeptText(song->Title);
  song->Album = KeptText(song->Album);
  if (song->StartedAt < 0 || song->StartedAt > LastWritableStart) song->StartedAt = -1;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

bool IsSong(const PlayedSong& song) {
  if (IsBlank(song.Artist) && IsBlank(song.Title)) return false;
  return !(song.Artist == PlaceholderArtist && song.Title == PlaceholderTitle &&
           song.Album == PlaceholderAlbum);
}

bool SamePlayedSong(const PlayedSong& a, const PlayedSong& b) {
  return a.StartedAt == b.StartedAt && a.Artist == b.Artist && a.Title == b.Title &&
         a.Album == b.Album;
}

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

std::string FormatStart(int64_t started_at) {
  if (started_at < 0) return "null";
  const time_t seconds = static_cast<time_t>(started_at);
  tm fields;
  char text[32];
  if (gmtime_r(&seconds, &fields) == nullptr ||
      strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields) == 0)
    return "null";
  return std::string("\"") + text + "\"";
}

// One line of the file, with its line end.
std::string FormatHistoryLine(const PlayedSong& song) {
  return "{\"started_at\":" + FormatStart(song.StartedAt) +
         ",\"artist\":" + QuotedLineText(song.Artist) + ",\"title\":" + QuotedLineText(song.Title) +
         ",\"album\":" + QuotedLineText(song.Album) + "}\n";
}

// Reads a line as FormatHistoryLine writes it: an object whose texts are strings (or missing)
// and whose start is a UTC timestamp or null (or missing). False for anything else, and for a
// line that holds no song.
bool ParseHistoryLine(std::string_view line, PlayedSong* song) {
  // Most damage is caught before the JSON parser: a line of ours is an object, braces at its ends.
  const size_t first = line.find_first_not_of(" \t\r");
  const size_t last = line.find_last_not_of(" \t\r");
  if (line.size() > HistoryMaxLineBytes || first == std::string_view::npos || line[first] != '{' ||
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
  const JsonValue* start = FindMember(value, "started_at");
  if (start != nullptr && start->type == JsonType::String) {
    song->StartedAt = ParseDateMask(StartMask, start->text);
    if (song->StartedAt < 0) return false;
  } else if (start != nullptr && start->type != JsonType::Null) {
    return false;
  }
  MakeKept(song);
  return IsSong(*song);
}

bool ReadAt(int fd, char* into, size_t count, off_t at) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, into + done, count - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads the newest songs of an open history file into History, from the file's end backwards:
// never more than HistoryMaxLines * HistoryMaxLineBytes bytes, nor more than the pieces that hold
// HistoryMaxLines good lines. A line longer than HistoryMaxLineBytes is skipped without being
// kept in memory.
void ReadHistoryTail(int fd, off_t size) {
  std::vector<PlayedSong> newest_first;
  size_t lines = 0;
  auto take = [&](std::string_view line) {
    ++lines;
    PlayedSong song;
    if (ParseHistoryLine(line, &song)) newest_first.push_back(std::move(song));
  };

  // The file's last line end ends its last line; it starts no line of its own.
  off_t position = size;
  char last = 0;
  if (position > 0 && ReadAt(fd, &last, 1, position - 1) && last == '\n') --position;

  const size_t budget = HistoryMaxLines * HistoryMaxLineBytes;
  size_t read = 0;
  std::string chunk(TailChunkBytes, '\0');
  std::string pending;    // the end of a line whose start lies before `position`
  bool too_long = false;  // that line has grown past HistoryMaxLineBytes: its bytes are dropped
  bool failed = false;
  while (position > 0 && newest_first.size() < HistoryMaxLines && read < budget) {
    const size_t count = std::min({TailChunkBytes, static_cast<size_t>(position), budget - read});
    if (!ReadAt(fd, chunk.data(), count, position - static_cast<off_t>(count))) {
      failed = true;
      break;
    }
    position -= static_cast<off_t>(count);
    read += count;
    std::string buffer = chunk.substr(0, count);
    if (!too_long) buffer += pending;
    size_t end = buffer.size();
    while (end > 0 && newest_first.size() < HistoryMaxLines) {
      const size_t line_end = buffer.rfind('\n', end - 1);
      if (line_end == std::string::npos) break;
      if (too_long) {
        ++lines;
        too_long = false;
      } else {
        take(std::string_view(buffer).substr(line_end + 1, end - line_end - 1));
      }
      end = line_end;
    }
    pending = buffer.substr(0, end);
    if (pending.size() > HistoryMaxLineBytes) {
      too_long = true;
      pending.clear();
    }
  }
  // At the file's start, what is pending is its first line (empty, when the file starts with a
  // line end).
  const bool whole = !failed && position == 0 && newest_first.size() < HistoryMaxLines;
  if (whole && too_long) ++lines;
  if (whole && !too_long && size > 0) take(pending);

  History.Songs.assign(newest_first.rbegin(), newest_first.rend());
  // Lines not looked at may be any number: the next song rewrites the file.
  const bool unread = !whole && (position > 0 || !pending.empty() || too_long);
  History.LinesInFile = unread ? HistoryMaxLines + 1 : lines;
}

// Appends one whole line in a single write. When the file's last line has no end (a write that
// was cut short), a line end goes first, so that only that line is lost.
bool AppendHistoryLine(const std::string& line) {
  // Non-blocking so that a named pipe in the file's place cannot hang the program.
  const int fd =
      open(HistoryPath().c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  std::string bytes = line;
  char last = '\n';
  if (info.st_size > 0 && (!ReadAt(fd, &last, 1, info.st_size - 1) || last != '\n')) {
    bytes.insert(0, 1, '\n');
  }
  ssize_t written;
  do {
    written = write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  close(fd);
  if (written > 0) ++History.LinesInFile;
  return written == static_cast<ssize_t>(bytes.size());
}

// Replaces the file with the songs in memory, the newest HistoryKeptLines of them when there are
// more than HistoryMaxLines.
bool RewriteHistory() {
  if (History.Songs.size() > HistoryMaxLines) {
    History.Songs.erase(History.Songs.begin(),
                        History.Songs.end() - static_cast<ptrdiff_t>(HistoryKeptLines));
  }
  std::string text;
  for (const PlayedSong& song : History.Songs) text += FormatHistoryLine(song);
  if (!WriteFileAtomically(HistoryPath(), text)) return false;
  History.LinesInFile = History.Songs.size();
  return true;
}

}  // namespace

std::string StateFolder() {
  std::string folder;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // Relative values are invalid by the XDG rules.
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else if (home != nullptr && home[0] == '/') {
    folder = home;
    if (folder.back() != '/') folder += '/';
    folder += ".local/state";
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + std::string(StateFolderName);
}

size_t LoadHistory() {
  History.Folder = StateFolder();
  History.Songs.clear();
  History.LinesInFile = 0;
  // Non-blocking so that opening a named pipe cannot hang; it has no effect on regular files.
  const int fd = open(HistoryPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) ReadHistoryTail(fd, info.st_size);
  close(fd);
  return History.Songs.size();
}

bool RememberSong(PlayedSong song) {
  MakeKept(&song);
  if (!IsSong(song)) return false;
  if (!History.Songs.empty() && SamePlayedSong(History.Songs.back(), song)) return false;
  if (History.Folder.empty()) History.Folder = StateFolder();
  History.Songs.push_back(std::move(song));
  // The folder may have been removed while the program ran.
  if (!IsFolder(History.Folder)) CreateFolderPath(History.Folder, -1);
  if (History.LinesInFile + 1 > HistoryMaxLines || History.Songs.size() > HistoryMaxLines)
    return RewriteHistory();
  // A file that cannot be appended to (no permission, something else in its place) is replaced.
  return AppendHistoryLine(FormatHistoryLine(History.Songs.back())) || RewriteHistory();
}

std::vector<PlayedSong> RecentSongs(size_t count) {
  const size_t taken = std::min(count, History.Songs.size());
  return std::vector<PlayedSong>(History.Songs.rbegin(),
                                 History.Songs.rbegin() + static_cast<ptrdiff_t>(taken));
}

bool LoadState() {
  AppState = StateData();
  JsonValue document;
  if (!ReadJsonFile(FolderOfFiles() + std::string(StateFileName), &document)) return false;
  const JsonValue* notify = FindMember(document, NotifyMember);
  AppState.NotifyOnSongChange =
      notify != nullptr && notify->type == JsonType::Boolean && notify->boolean;
  return true;
}

bool SaveState() {
  const std::string folder = FolderOfFiles();
  if (!IsFolder(folder)) CreateFolderPath(folder, -1);
  const std::string text = "{\n  \"" + std::string(NotifyMember) +
                           "\": " + (AppState.NotifyOnSongChange ? "true" : "false") + "\n}\n";
  const std::string path = folder + std::string(StateFileName);
  // A file that holds these bytes already is left as it is (no new file, no new time stamp).
  std::string stored;
  if (ReadWholeFile(path, &stored, text.size() + 1) && stored == text) return true;
  return WriteFileAtomically(path, text);
}

std::string SongCopyText(const std::string& artist, const std::string& title) {
  const std::string one_line_artist = OneLine(artist), one_line_title = OneLine(title);
  if (IsBlank(one_line_artist)) return IsBlank(one_line_title) ? "" : one_line_title;
  if (IsBlank(one_line_title)) return one_line_artist;
  return one_line_artist + " \u2013 " + one_line_title;
}

std::string RecentSongRow(const PlayedSong& song, int64_t delay) {
  std::string time = "--:--";
  const time_t heard = static_cast<time_t>(song.StartedAt + delay);
  tm fields;
  char text[16];
  if (song.StartedAt >= 0 && localtime_r(&heard, &fields) != nullptr &&
      strftime(text, sizeof text, "%H:%M", &fields) == 5)
    time = text;
  return time + "  " + SongCopyText(song.Artist, song.Title);
}
