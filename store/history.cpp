// The songs played lately and the program's state, in the user's state folder.
#include "store/history.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string_view>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "store/preferences.h"

HistoryData History;
StateData AppState;

namespace {

constexpr std::string_view StateFolderName = "qmr/Ormelund-Radio/";
constexpr std::string_view HistoryFileName = "history.jsonl";
constexpr std::string_view StateFileName = "state.json";
constexpr std::string_view HistoryTimeMember = "started_at";
// The most of the file that is read: enough for HistoryMaxLines lines of the longest kind.
constexpr size_t HistoryReadBytes = HistoryMaxLines * HistoryMaxLineBytes;
constexpr std::string_view NotifyMember = "notify_on_song_change";

std::string FolderOfFiles() {
  return History.Folder.empty() ? StateFolder() : History.Folder;
}

std::string HistoryPath() {
  return FolderOfFiles() + std::string(HistoryFileName);
}

bool SamePlayedSong(const PlayedSong& a, const PlayedSong& b) {
  return a.StartedAt == b.StartedAt && a.Artist == b.Artist && a.Title == b.Title &&
         a.Album == b.Album;
}

// Appends one whole line in a single write. When the file's last line has no end (a write that
// was cut short), a line end goes first, so that only that line is lost.
bool AppendHistoryLine(const std::string& line) {
  const Appended appended = AppendWholeLine(HistoryPath(), line);
  if (appended.any) ++History.LinesInFile;
  return appended.all;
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

void ReadHistoryText(std::string_view tail, uint64_t file_size, HistoryData* history) {
  // Newest first, never more than HistoryReadBytes nor more lines than hold HistoryMaxLines songs.
  std::vector<PlayedSong> newest_first;
  const LinesSeen seen = LinesNewestFirst(
      tail, file_size, HistoryReadBytes, HistoryMaxLines, [&](std::string_view line) {
        PlayedSong song;
        if (!ParseSongLine(line, HistoryTimeMember, HistoryMaxLineBytes, &song)) return false;
        newest_first.push_back(std::move(song));
        return true;
      });
  history->Songs.assign(std::make_move_iterator(newest_first.rbegin()),
                        std::make_move_iterator(newest_first.rend()));
  // Lines not looked at may be any number: the next song rewrites the file.
  history->LinesInFile = seen.all ? seen.lines : HistoryMaxLines + 1;
}

std::string FormatHistoryLine(const PlayedSong& song) {
  return FormatSongLine(song, HistoryTimeMember);
}

size_t LoadHistory() {
  History.Folder = StateFolder();
  History.Songs.clear();
  History.LinesInFile = 0;
  std::string tail;
  uint64_t size = 0;
  // The file's last line end lies beyond the bytes read: one more.
  ReadFileTail(HistoryPath(), HistoryReadBytes + 1, &tail, &size);
  if (size > 0) ReadHistoryText(tail, size, &History);
  return History.Songs.size();
}

bool RememberSong(PlayedSong song) {
  KeepSong(&song);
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
  if (IsBlankText(one_line_artist)) return IsBlankText(one_line_title) ? "" : one_line_title;
  if (IsBlankText(one_line_title)) return one_line_artist;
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
