// Files and folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The per-user config folder ($XDG_CONFIG_HOME, else ~/.config) ending with '/', or "" when it
// cannot be told.
std::string UserConfigFolder();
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
// Creates the folder `path` and every missing folder above it ('/' separators, a trailing '/'
// allowed). `attributes` are permission bits to give the folder afterwards, -1 to leave them.
// True when `path` is an existing folder afterwards.
bool CreateFolderPath(const std::string& path, int64_t attributes);
