// The songs the listener liked, kept across runs in likes.jsonl in a folder the caller names (the
// state folder, beside history.jsonl). The menu, the key and the notification that like a song
// are the program's; this is the list and its file, without any toolkit.
//
// A liked song is its artist, title and album, kept as the history keeps them (one line of UTF-8,
// at most SongMaxTextCharacters characters each; compared exactly), so that the same song heard
// again on another day is the same like. The file holds one song a line, oldest first,
//   {"liked_at":"2027-01-04T18:41:25Z","artist":"...","title":"...","album":"..."}
// (liked_at in UTC, null when unknown). A like is one line appended in one write; an unlike, and a
// file grown by damage, rewrite the file through write-and-rename. Every change takes the lock
// file likes.jsonl.lock first and reads the file afresh under it, so that two players at once
// neither tear the file nor lose each other's changes. The file may be damaged in any way: loading
// keeps every good line within the newest LikesReadBytes and skips the rest. Something that cannot
// be read in the file's place (no permission, a folder, a pipe) is moved aside as
// likes.jsonl.unreadable at the next change, never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LikedSong {
  std::string Artist;
  std::string Title;
  std::string Album;
  int64_t LikedAt = -1;  // UTC seconds since 1970 when liked; -1: unknown
};

// The list in memory, the same songs as the file held at the last load or change.
struct LikesData {
  std::string Folder;            // ends with '/'; set by LoadLikes
  std::vector<LikedSong> Songs;  // oldest first, no song twice, at most LikesMaxSongs
  size_t LinesInFile = 0;        // lines of the file, good and bad; SIZE_MAX when not all were read
};

extern LikesData Likes;

// A like beyond this many songs is refused; the file then stays below LikesReadBytes.
constexpr size_t LikesMaxSongs = 2000;
// A longer line is none this program wrote (it writes at most about 3,200 bytes).
constexpr size_t LikesMaxLineBytes = 4 * 1024;
// A file with more lines than songs plus this many (damage, cut lines) is rewritten at the next
// change.
constexpr size_t LikesSlackLines = 100;
// The most of the file that is read, from its end.
constexpr size_t LikesReadBytes = (LikesMaxSongs + LikesSlackLines) * LikesMaxLineBytes;
// How long a change waits for another player's change to finish.
constexpr int LikesLockWaitMs = 1000;

// Reads `folder` + "likes.jsonl" into Likes; the folder is where the changes go too (an empty one
// is none: nothing is read, no change can be made). A missing file gives no songs, an unreadable
// one those of the part that could be read (none, mostly). Makes nothing. Returns the number of
// songs read.
size_t LoadLikes(const std::string& folder);

// Whether the song (its artist, title and album; LikedAt is not looked at) is liked. In memory.
bool IsLiked(const LikedSong& song);
// Likes the song, at its LikedAt, as the newest unless it is liked already, making the folder when
// missing. A song without artist and title (blanks only) or the panel's placeholders is no song to
// like. The list is first read afresh from the file, under the lock, so that other players'
// changes count. True when the song is liked in memory and in the file afterwards. False when it
// is not: no song, a full list (LikesMaxSongs), the lock not had within LikesLockWaitMs or the file
// not written (the list in memory is then the file's as last read).
bool Like(LikedSong song);
// Unlikes the song (LikedAt is not looked at), in the same way. True when it is liked neither in
// memory nor in the file afterwards.
bool Unlike(const LikedSong& song);
// The liked songs, newest first.
std::vector<LikedSong> LikedSongs();

// How LoadLikes reads the file's bytes, without the file: `tail` holds its last bytes (all of them
// when tail.size() == file_size); the songs and the count of lines go into *likes, whose Folder
// stays as it was. A song the file holds twice counts where it was liked last.
void ReadLikesText(std::string_view tail, uint64_t file_size, LikesData* likes);
// The line Like appends for a song whose texts are kept, with its line end.
std::string FormatLikeLine(const LikedSong& song);
