// Files and folders: the user's base folders, whole files, atomic replacement, files of lines
// read from their end and appended to whole, and advisory locks between processes. POSIX only; no
// toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The program's own folder inside each of the user's base folders (config, state, cache).
constexpr std::string_view ProgramFolderName = "qmr/Ormelund-Radio/";

// The per-user config folder ($XDG_CONFIG_HOME, else ~/.config) ending with '/', or "" when it
// cannot be told.
std::string UserConfigFolder();
// The per-user state folder ($XDG_STATE_HOME, else ~/.local/state) ending with '/', or "" likewise.
std::string UserStateFolder();
// The per-user cache folder ($XDG_CACHE_HOME, else ~/.cache) ending with '/', or "" likewise.
std::string UserCacheFolder();
// True when `path` is an existing folder (links followed).
bool IsFolder(const std::string& path);
// Creates one folder, owner-only (0700); true when it was created.
bool MakeFolder(const std::string& path);
// Reads a whole regular file (at most max_bytes; false when larger or unreadable).
bool ReadWholeFile(const std::string& path, std::string* bytes, size_t max_bytes);
// Replaces the file atomically: temporary file (path + ".XXXXXX") in the same folder, flushed,
// renamed over the old. True only when every byte reached the new file; otherwise the temporary
// file is removed and the old file is left as it was. Temporary files of the same path that
// earlier saves left behind (killed half-way) are removed on the way, those of saves still under
// way are not.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);
// The same for a file the user names (an export): the new file gets the permissions the user's
// umask allows, as any file the user saves, and nothing else in the folder is touched (no
// temporary files of earlier saves are looked for: the folder is the user's).
bool WriteUserFileAtomically(const std::string& path, const std::string& bytes);
// Creates the folder `path` and every missing folder above it ('/' separators, a trailing '/'
// allowed). `attributes` are permission bits to give the folder afterwards, -1 to leave them.
// True when `path` is an existing folder afterwards.
bool CreateFolderPath(const std::string& path, int64_t attributes);

enum class FileRead { Read, Missing, Unreadable };
// Reads the last `max_bytes` bytes of a regular file (all of it when smaller) into *bytes and its
// size into *file_size. Missing: nothing of that name; Unreadable: something is there that cannot
// be read (no permission, a folder, a named pipe, which is never waited for); a read error half-way
// also gives Unreadable, with the newest part read in *bytes.
FileRead ReadFileTail(const std::string& path, size_t max_bytes, std::string* bytes,
                      uint64_t* file_size);

// What LinesNewestFirst looked at: the lines it handed on, and whether they were all of the file.
struct LinesSeen {
  size_t lines = 0;
  bool all = false;
};
// Hands the lines of a text file to `take`, the newest first. `tail` is the file's last bytes (all
// of it when tail.size() == file_size). The file's last line end ends its last line and starts
// none, so "a\n" is one line and "a\n\n" two; a line is handed on without its line end. At most
// `max_bytes` bytes before the last line end are looked at, a line that starts before them is not
// handed on, and the walk ends once `take` has said true (a line it keeps) `max_taken` times.
LinesSeen LinesNewestFirst(std::string_view tail, uint64_t file_size, size_t max_bytes,
                           size_t max_taken, const std::function<bool(std::string_view)>& take);

// Whether any byte of an append reached the file, and whether all did.
struct Appended {
  bool any = false;
  bool all = false;
};
// Appends one whole line (its line end included) to a regular file, made (0600) when missing, in
// a single write with O_APPEND, so that lines appended by two processes never mix and a kill
// never leaves part of the line after the good ones. When the file's last line has no end (a
// write that was cut short), a line end goes first, so that only that line is lost. A named pipe
// or a folder in the file's place is refused at once.
Appended AppendWholeLine(const std::string& path, const std::string& line);

// An exclusive advisory lock (flock) on the file `path`, made (0600) when missing, for one scope:
// the processes that take the same lock file run their changes one after the other. The lock ends
// with the scope, or with the process. Taking it waits at most `wait_ms` for another holder (a
// process stopped while it holds the lock cannot hang this one).
class FileLock {
 public:
  FileLock(const std::string& path, int wait_ms);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A file descriptor closed when its owner goes out of scope (-1: none), for the descriptors
// whose close has nothing to report.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};
