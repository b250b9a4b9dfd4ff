// The songs the listener liked, in likes.jsonl.
#include "store/likes.h"

#include <fcntl.h>
#include <stdio.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "base/files.h"
#include "store/song_line.h"

LikesData Likes;

namespace {

constexpr std::string_view LikesFileName = "likes.jsonl";
constexpr std::string_view LikesLockSuffix = ".lock";
constexpr std::string_view LikesAsideSuffix = ".unreadable";
constexpr std::string_view LikesTimeMember = "liked_at";
constexpr size_t LikesLinesUnknown = SIZE_MAX;

std::string LikesPath() {
  return Likes.Folder + std::string(LikesFileName);
}

PlayedSong AsLineSong(const LikedSong& song) {
  return {song.LikedAt, song.Artist, song.Title, song.Album};
}

LikedSong KeptLike(const LikedSong& song) {
  PlayedSong line = AsLineSong(song);
  KeepSong(&line);
  return {std::move(line.Artist), std::move(line.Title), std::move(line.Album), line.StartedAt};
}

// Where the kept song stands in Likes.Songs, or Likes.Songs.size().
size_t FindLike(const LikedSong& kept) {
  size_t at = 0;
  while (at < Likes.Songs.size() &&
         !(Likes.Songs[at].Artist == kept.Artist && Likes.Songs[at].Title == kept.Title &&
           Likes.Songs[at].Album == kept.Album))
    ++at;
  return at;
}

// Moves what cannot be read in the file's place aside, never over something of that name.
bool MoveLikesAside() {
  const std::string path = LikesPath();
  const std::string aside = path + std::string(LikesAsideSuffix);
  return renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
}

// Under the lock: the list as the file holds it now. Something unreadable in the file's place is
// moved aside, which leaves no songs. False when it cannot be.
bool ReloadLikes() {
  std::string tail;
  uint64_t size = 0;
  const FileRead read = ReadFileTail(LikesPath(), LikesReadBytes + 1, &tail, &size);
  if (read == FileRead::Unreadable && !MoveLikesAside()) return false;
  Likes.Songs.clear();
  Likes.LinesInFile = 0;
  if (read == FileRead::Read) ReadLikesText(tail, size, &Likes);
  return true;
}

// Under the lock: replaces the file with `songs`, and then the list in memory.
bool RewriteLikes(std::vector<LikedSong> songs) {
  std::string text;
  for (const LikedSong& song : songs) text += FormatLikeLine(song);
  if (!WriteFileAtomically(LikesPath(), text)) return false;
  Likes.Songs = std::move(songs);
  Likes.LinesInFile = Likes.Songs.size();
  return true;
}

// Takes the lock and reads the list afresh, making the folder when it is missing (removed while
// the program ran). False when the list cannot be known.
bool BeginLikesChange(std::optional<FileLock>* lock) {
  if (Likes.Folder.empty()) return false;
  if (!IsFolder(Likes.Folder)) CreateFolderPath(Likes.Folder, -1);
  lock->emplace(LikesPath() + std::string(LikesLockSuffix), LikesLockWaitMs);
  return (*lock)->Held() && ReloadLikes();
}

}  // namespace

void ReadLikesText(std::string_view tail, uint64_t file_size, LikesData* likes) {
  std::vector<LikedSong> newest_first;
  // The songs taken, by their places in newest_first, in the order of their texts.
  const auto before = [&](size_t a, size_t b) {
    const LikedSong &x = newest_first[a], &y = newest_first[b];
    return std::tie(x.Artist, x.Title, x.Album) < std::tie(y.Artist, y.Title, y.Album);
  };
  std::set<size_t, decltype(before)> taken(before);
  const LinesSeen seen =
      LinesNewestFirst(tail, file_size, LikesReadBytes, LikesMaxSongs, [&](std::string_view line) {
        PlayedSong song;
        if (!ParseSongLine(line, LikesTimeMember, LikesMaxLineBytes, &song)) return false;
        newest_first.push_back(
            {std::move(song.Artist), std::move(song.Title), std::move(song.Album), song.StartedAt});
        // A song already taken was liked again later: its newer line counts.
        if (taken.insert(newest_first.size() - 1).second) return true;
        newest_first.pop_back();
        return false;
      });
  likes->Songs.assign(std::make_move_iterator(newest_first.rbegin()),
                      std::make_move_iterator(newest_first.rend()));
  likes->LinesInFile = seen.all ? seen.lines : LikesLinesUnknown;
}

std::string FormatLikeLine(const LikedSong& song) {
  return FormatSongLine(AsLineSong(song), LikesTimeMember);
}

size_t LoadLikes(const std::string& folder) {
  Likes = LikesData();
  Likes.Folder = folder;
  if (!Likes.Folder.empty() && Likes.Folder.back() != '/') Likes.Folder += '/';
  std::string tail;
  uint64_t size = 0;
  // A part read before an error is shown all the same; the next change moves the file aside.
  if (!Likes.Folder.empty() &&
      ReadFileTail(LikesPath(), LikesReadBytes + 1, &tail, &size) != FileRead::Missing && size > 0)
    ReadLikesText(tail, size, &Likes);
  return Likes.Songs.size();
}

bool IsLiked(const LikedSong& song) {
  return FindLike(KeptLike(song)) < Likes.Songs.size();
}

bool Like(LikedSong song) {
  song = KeptLike(song);
  if (!IsSong(AsLineSong(song))) return false;
  std::optional<FileLock> lock;
  if (!BeginLikesChange(&lock)) return false;
  if (FindLike(song) < Likes.Songs.size()) return true;
  if (Likes.Songs.size() >= LikesMaxSongs) return false;
  std::vector<LikedSong> songs = Likes.Songs;
  songs.push_back(song);
  if (Likes.LinesInFile > Likes.Songs.size() + LikesSlackLines) return RewriteLikes(songs);
  const Appended appended = AppendWholeLine(LikesPath(), FormatLikeLine(song));
  // A file that takes no append (read-only, say) is replaced; a cut one keeps its cut line.
  if (!appended.any) return RewriteLikes(songs);
  if (Likes.LinesInFile != LikesLinesUnknown) ++Likes.LinesInFile;
  if (!appended.all) return false;
  Likes.Songs = std::move(songs);
  return true;
}

bool Unlike(const LikedSong& song) {
  const LikedSong kept = KeptLike(song);
  std::optional<FileLock> lock;
  if (!BeginLikesChange(&lock)) return false;
  const size_t at = FindLike(kept);
  if (at == Likes.Songs.size()) return true;
  std::vector<LikedSong> songs = Likes.Songs;
  songs.erase(songs.begin() + static_cast<ptrdiff_t>(at));
  return RewriteLikes(std::move(songs));
}

std::vector<LikedSong> LikedSongs() {
  return std::vector<LikedSong>(Likes.Songs.rbegin(), Likes.Songs.rend());
}
