// The config folder lookup, whole-file reads with a size cap and atomic replacement of files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>

#include "../support/temp_folder.h"
#include "base/files.h"
#include "base/json.h"

namespace {

TEST(UserConfigFolder, FromTheEnvironment) {
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/x/conf", "/home/u", "/x/conf/"},
      {"/x/conf/", "/home/u", "/x/conf/"},
      {nullptr, "/home/u", "/home/u/.config/"},
      {"", "/home/u/", "/home/u/.config/"},
      {"relative/conf", "/home/u", "/home/u/.config/"},  // relative: invalid, ignored
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
      {"relative", "also-relative", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserConfigFolder(), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(ReadWholeFile, CapsTheSize) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string path = temp.path() + "/f";
  std::string bytes;

  ASSERT_TRUE(WriteTestFile(path, std::string(100, 'a')));
  EXPECT_TRUE(ReadWholeFile(path, &bytes, 100));
  EXPECT_EQ(bytes, std::string(100, 'a'));
  EXPECT_FALSE(ReadWholeFile(path, &bytes, 99));
  EXPECT_EQ(bytes, "");

  // Bigger than one read chunk, at the JSON cap and one byte beyond it.
  ASSERT_TRUE(WriteTestFile(path, std::string(JsonMaxFileBytes, 'b')));
  EXPECT_TRUE(ReadWholeFile(path, &bytes, JsonMaxFileBytes));
  EXPECT_EQ(bytes.size(), JsonMaxFileBytes);
  ASSERT_TRUE(WriteTestFile(path, std::string(JsonMaxFileBytes + 1, 'b')));
  EXPECT_FALSE(ReadWholeFile(path, &bytes, JsonMaxFileBytes));

  ASSERT_TRUE(WriteTestFile(path, ""));
  EXPECT_TRUE(ReadWholeFile(path, &bytes, 10));
  EXPECT_EQ(bytes, "");

  EXPECT_FALSE(ReadWholeFile(temp.path() + "/missing", &bytes, 10));
  EXPECT_FALSE(ReadWholeFile(temp.path(), &bytes, 10));  // a folder
  // A named pipe without a writer: refused at once instead of waiting for one.
  ASSERT_EQ(mkfifo((temp.path() + "/pipe").c_str(), 0600), 0);
  EXPECT_FALSE(ReadWholeFile(temp.path() + "/pipe", &bytes, 10));
}

TEST(WriteFileAtomically, ReplacesTheWholeFile) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string path = temp.path() + "/prefs.json";
  ASSERT_TRUE(WriteTestFile(path, std::string(5000, 'o')));

  EXPECT_TRUE(WriteFileAtomically(path, "new"));
  EXPECT_EQ(ReadTestFile(path), "new");
  EXPECT_EQ(FolderListing(temp.path()), "prefs.json\n");  // no temporary file left

  EXPECT_TRUE(WriteFileAtomically(temp.path() + "/fresh", ""));
  EXPECT_EQ(ReadTestFile(temp.path() + "/fresh"), "");
}

TEST(WriteFileAtomically, FailsWhereNoFileCanBeMade) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  EXPECT_FALSE(WriteFileAtomically(temp.path() + "/missing/prefs.json", "x"));
  // The "folder" is a file.
  ASSERT_TRUE(WriteTestFile(temp.path() + "/file", "keep"));
  EXPECT_FALSE(WriteFileAtomically(temp.path() + "/file/prefs.json", "x"));
  EXPECT_EQ(ReadTestFile(temp.path() + "/file"), "keep");
  EXPECT_EQ(FolderListing(temp.path()), "file\n");
}

// A save removes the temporary files that earlier saves of the same file left behind, and
// nothing else: not those of other files or of other name patterns, not folders or links, not
// those newer than the save, not those of a save still under way (it holds a lock on its file).
TEST(WriteFileAtomically, RemovesStaleTemporariesOfTheSameFileOnly) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string folder = temp.path() + "/";
  enum Kind { File, Folder, Link };
  const struct {
    const char* name;
    Kind kind;
    int age_s;  // negative: newer than the save
    bool removed;
  } cases[] = {
      {"prefs.json.AbC123", File, 60, true},
      {"prefs.json.zzzzzz", File, 1, true},
      {"prefs.json.000000", File, 3600 * 24 * 400, true},
      {"prefs.json.Newer1", File, -60, false},
      {"prefs.json.Locked", File, 60, false},
      {"prefs.json.Dir123", Folder, 60, false},
      {"prefs.json.Link12", Link, 60, false},
      {"prefs.json.abc12", File, 60, false},
      {"prefs.json.abc1234", File, 60, false},
      {"prefs.json.ab-123", File, 60, false},
      {"prefs.json.bak", File, 60, false},
      {"prefs.jsonXAbC123", File, 60, false},
      {"other.json.AbC123", File, 60, false},
      {"xprefs.json.AbC123", File, 60, false},
  };
  const timespec now = {time(nullptr), 0};
  int locked = -1;
  for (const auto& c : cases) {
    const std::string path = folder + c.name;
    const bool made = c.kind == File ? WriteTestFile(path, "half a save")
                      : c.kind == Folder
                          ? mkdir(path.c_str(), 0700) == 0
                          : symlink((folder + "prefs.json").c_str(), path.c_str()) == 0;
    ASSERT_TRUE(made) << c.name;
    const timespec times[2] = {{now.tv_sec - c.age_s, 0}, {now.tv_sec - c.age_s, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << c.name;
    if (std::string(c.name) == "prefs.json.Locked") {
      locked = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(flock(locked, LOCK_EX), 0);
    }
  }
  ASSERT_TRUE(WriteTestFile(folder + "prefs.json", "old"));
  std::set<std::string> kept = {"prefs.json"};
  for (const auto& c : cases)
    if (!c.removed) kept.insert(c.name);
  std::string listing;  // sorted, as FolderListing sorts
  for (const std::string& name : kept) listing += name + "\n";

  EXPECT_TRUE(WriteFileAtomically(folder + "prefs.json", "new"));
  EXPECT_EQ(ReadTestFile(folder + "prefs.json"), "new");
  EXPECT_EQ(FolderListing(folder), listing);
  EXPECT_EQ(ReadTestFile(folder + "prefs.json.Newer1"), "half a save");
  close(locked);

  // Once the save that held the lock is gone, its file is stale too.
  EXPECT_TRUE(WriteFileAtomically(folder + "prefs.json", "newer"));
  EXPECT_EQ(ReadTestFile(folder + "prefs.json.Locked"), std::nullopt);
  // A save of another file leaves these alone.
  ASSERT_TRUE(WriteTestFile(folder + "prefs.json.Stale1", ""));
  const timespec old_times[2] = {{now.tv_sec - 60, 0}, {now.tv_sec - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder + "prefs.json.Stale1").c_str(), old_times, 0), 0);
  EXPECT_TRUE(WriteFileAtomically(folder + "other.json", "x"));
  EXPECT_TRUE(ReadTestFile(folder + "prefs.json.Stale1"));
}

TEST(Folders, MakeAndTest) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string folder = temp.path() + "/new";
  EXPECT_FALSE(IsFolder(folder));
  EXPECT_TRUE(MakeFolder(folder));
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_TRUE(IsFolder(folder + "/"));
  EXPECT_FALSE(MakeFolder(temp.path() + "/a/b"));  // parent missing
  ASSERT_TRUE(WriteTestFile(temp.path() + "/file", ""));
  EXPECT_FALSE(IsFolder(temp.path() + "/file"));
  EXPECT_FALSE(IsFolder(""));
}

}  // namespace
