// Files and folders on POSIX.
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// A set, absolute path from the environment; relative ones are invalid by the XDG rules.
std::string AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return "";
  return value;
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes a finished rename durable. Some file systems cannot sync a folder; the new file is in
// place either way, so this is best effort.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Whether `name` is one of the temporary files that saves of `file` make: the file's name, a dot,
// and the six letters or digits that mkstemp puts in place of "XXXXXX".
bool IsTemporaryOf(std::string_view name, std::string_view file) {
  if (name.size() != file.size() + 7 || !name.starts_with(file) || name[file.size()] != '.')
    return false;
  for (const char c : name.substr(file.size() + 1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Removes the temporary files that earlier saves of the same file left behind when they were
// killed or lost their power half-way: regular files of that name pattern, last changed before
// `own` was made, and not locked by a save still under way (a save holds a lock on its temporary
// file until it has been renamed). Nothing else in the folder is touched.
void RemoveStaleTemporaries(const std::string& folder, std::string_view file, int own) {
  struct stat own_info;
  if (fstat(own, &own_info) != 0) return;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    if (!IsTemporaryOf(entry->d_name, file)) continue;
    const int fd =
        openat(dirfd(listing), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info;
    const bool stale = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       !(info.st_dev == own_info.st_dev && info.st_ino == own_info.st_ino) &&
                       (info.st_mtim.tv_sec < own_info.st_mtim.tv_sec ||
                        (info.st_mtim.tv_sec == own_info.st_mtim.tv_sec &&
                         info.st_mtim.tv_nsec < own_info.st_mtim.tv_nsec)) &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale) unlinkat(dirfd(listing), entry->d_name, 0);
    close(fd);
  }
  closedir(listing);
}

// An XDG base folder: the variable's value, else the folder below HOME.
std::string UserFolder(const char* variable, const char* below_home) {
  std::string folder = AbsoluteFromEnvironment(variable);
  if (folder.empty()) {
    const std::string home = AbsoluteFromEnvironment("HOME");
    if (home.empty()) return "";
    folder = WithTrailingSlash(home) + below_home;
  }
  return WithTrailingSlash(folder);
}

// The process's umask, read without changing it (umask(2) would, for a moment, for every thread):
// the kernel tells it in /proc/self/status; where it does not, the usual 022.
mode_t UserFileMask() {
  std::string status;
  if (ReadWholeFile("/proc/self/status", &status, 64 * 1024)) {
    const size_t at = status.find("\nUmask:\t");
    if (at != std::string::npos)
      return static_cast<mode_t>(std::strtoul(&status[at + 8], nullptr, 8));
  }
  return 022;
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

// Writes a temporary file (path + ".XXXXXX") beside `path`, flushed, and renames it over the old
// file. A file of the program's own removes the temporary files that earlier saves of it left; a
// file of the user's gets the permissions the user's umask allows (mkstemp makes it 0600).
bool ReplaceFile(const std::string& path, const std::string& bytes, bool users_file) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  if (users_file && fchmod(fd, 0666 & ~UserFileMask()) != 0) {
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  // The lock marks the temporary file as in use until it has been renamed; it belongs to the open
  // file, so the second descriptor keeps it after the first one is closed. Without it (a file
  // system without locks) the save goes on, but leaves the other temporary files alone.
  const int lock = flock(fd, LOCK_EX | LOCK_NB) == 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (lock >= 0 && !users_file) RemoveStaleTemporaries(folder, path.substr(slash + 1), fd);
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  if (lock >= 0) close(lock);
  if (!ok) return false;
  SyncFolder(folder);
  return true;
}

}  // namespace

std::string UserConfigFolder() {
  return UserFolder("XDG_CONFIG_HOME", ".config");
}

std::string UserStateFolder() {
  return UserFolder("XDG_STATE_HOME", ".local/state");
}

std::string UserCacheFolder() {
  return UserFolder("XDG_CACHE_HOME", ".cache");
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeFolder(const std::string& path) {
  // Owner only, as the XDG rules ask for folders made below the user's config folder.
  return mkdir(path.c_str(), 0700) == 0;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, size_t max_bytes) {
  bytes->clear();
  // Non-blocking so that opening a named pipe cannot hang; it has no effect on regular files.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  // Only regular files: a folder cannot be read and a pipe or device could block for ever.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::vector<char> chunk(64 * 1024);
  while (ok) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (bytes->size() + static_cast<size_t>(n) > max_bytes) {
      ok = false;
      break;
    }
    bytes->append(chunk.data(), static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) bytes->clear();
  return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  return ReplaceFile(path, bytes, false);
}

bool WriteUserFileAtomically(const std::string& path, const std::string& bytes) {
  return ReplaceFile(path, bytes, true);
}

bool CreateFolderPath(const std::string& path, int64_t attributes) {
  std::string folder = path;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  // A path of only "/" is the root folder.
  if (folder.empty() && !path.empty()) folder.push_back('/');

  std::string accumulated;
  size_t start = 0;
  for (;;) {
    const size_t slash = folder.find('/', start);
    accumulated += folder.substr(start, slash == std::string::npos ? slash : slash - start);
    // An absolute path's first field is empty: there is nothing to make for it.
    if (!accumulated.empty() && !IsFolder(accumulated)) MakeFolder(accumulated);
    if (slash == std::string::npos) break;
    accumulated += '/';
    start = slash + 1;
  }

  if (attributes != -1) chmod(folder.c_str(), static_cast<mode_t>(attributes & 07777));
  return IsFolder(folder);
}

FileRead ReadFileTail(const std::string& path, size_t max_bytes, std::string* bytes,
                      uint64_t* file_size) {
  bytes->clear();
  *file_size = 0;
  // Non-blocking so that opening a named pipe cannot hang; it has no effect on regular files.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return FileRead::Unreadable;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  *file_size = size;
  // From the end backwards, so that a read error leaves the newest part.
  constexpr size_t ChunkBytes = 64 * 1024;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(size, max_bytes));
  bytes->assign(count, '\0');
  size_t done = 0;
  bool ok = true;
  while (done < count) {
    const size_t piece = std::min(ChunkBytes, count - done);
    const off_t at = static_cast<off_t>(size - done - piece);
    if (!ReadAt(fd, bytes->data() + (count - done - piece), piece, at)) {
      ok = false;
      break;
    }
    done += piece;
  }
  close(fd);
  if (!ok) bytes->erase(0, count - done);
  return ok ? FileRead::Read : FileRead::Unreadable;
}

LinesSeen LinesNewestFirst(std::string_view tail, uint64_t file_size, size_t max_bytes,
                           size_t max_taken, const std::function<bool(std::string_view)>& take) {
  LinesSeen seen;
  std::string_view view = tail;
  if (!view.empty() && view.back() == '\n') view.remove_suffix(1);
  bool from_start = tail.size() == file_size;
  if (view.size() > max_bytes) {
    view.remove_prefix(view.size() - max_bytes);
    from_start = false;
  }
  size_t taken = 0;
  size_t end = view.size();
  auto hand_on = [&](std::string_view line) {
    ++seen.lines;
    if (take(line)) ++taken;
  };
  while (end > 0 && taken < max_taken) {
    const size_t line_end = view.rfind('\n', end - 1);
    if (line_end == std::string_view::npos) break;
    hand_on(view.substr(line_end + 1, end - line_end - 1));
    end = line_end;
  }
  // What is left is the file's first line (empty when the file starts with a line end), unless
  // the walk stopped early or the bytes do not reach the file's start.
  if (from_start && taken < max_taken) {
    if (file_size > 0) hand_on(view.substr(0, end));
    seen.all = true;
  }
  return seen;
}

Appended AppendWholeLine(const std::string& path, const std::string& line) {
  Appended result;
  // Non-blocking so that a named pipe in the file's place cannot hang the program.
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return result;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return result;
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
  result.any = written > 0;
  result.all = written == static_cast<ssize_t>(bytes.size());
  return result;
}

FileLock::FileLock(const std::string& path, int wait_ms) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  constexpr int PollMs = 5;
  for (int waited = 0;; waited += PollMs) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= wait_ms) break;
    usleep(PollMs * 1000);
  }
  close(fd);
}

FileLock::~FileLock() {
  // Closing the only descriptor of the open file ends its lock.
  if (fd_ >= 0) close(fd_);
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) close(fd_);
}
