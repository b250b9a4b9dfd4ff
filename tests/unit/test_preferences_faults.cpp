// preferences.json under hostile conditions: something else in place of the file, a full disk and
// a program killed in the middle of saving. The file that was there must never be lost.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "../support/in_child.h"
#include "../support/temp_folder.h"
#include "base/files.h"
#include "base/json.h"
#include "store/preferences.h"

namespace {

// The settings saved at step k: every step writes a different text of its own.
AppData Step(int64_t k, const std::string& folder) {
  return AppData{k, -k, 730, 195, folder, "ormelund-radio"};
}

class PreferencesFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path() + "/";
    saved_ = AppSettings;
  }
  void TearDown() override { AppSettings = saved_; }
  std::string File() const { return folder_ + "preferences.json"; }

  TempFolder temp_;
  std::string folder_;
  AppData saved_;
};

TEST_F(PreferencesFaultTest, AFolderOrAPipeInPlaceOfTheFileIsUnreadableAndNoCrash) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;
    bool save_replaces;  // a pipe holds no data: the save puts the file in its place
  } cases[] = {
      {"a folder",
       [](const std::string& path) {
         return mkdir(path.c_str(), 0700) == 0 && WriteTestFile(path + "/inside", "keep");
       },
       false},
      {"a named pipe without a writer",
       [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(File());
    ASSERT_TRUE(c.make(File()));
    const std::string result = InChild([&] {
      AppSettings = AppData{7, 8, 9, 10, folder_, "stale"};
      if (LoadPreferences()) return std::string("read");
      if (AppSettings.WindowX != 0 || AppSettings.WindowY != 0 ||
          AppSettings.Preferences != folder_)
        return std::string("not treated as unreadable");
      AppSettings = Step(5, folder_);
      return std::string(SavePreferences() ? "saved" : "not saved");
    });
    EXPECT_EQ(result, c.save_replaces ? "saved" : "not saved");
    if (c.save_replaces) {
      // Opening a pipe would wait for a writer: look first.
      ASSERT_TRUE(std::filesystem::is_regular_file(File()));
      EXPECT_EQ(ReadTestFile(File()), FormatPreferences(Step(5, folder_)));
    } else {
      EXPECT_EQ(ReadTestFile(File() + "/inside"), "keep");
      EXPECT_EQ(FolderListing(folder_), "preferences.json\n") << "a temporary file was left";
    }
  }
}

// A full disk of its own: a 64 KiB tmpfs, mounted in a private mount namespace of the child so that
// nobody else sees it and it vanishes with the child.
TEST_F(PreferencesFaultTest, AFullDiskKeepsTheOldFileUntilThereIsRoomAgain) {
  const std::string result = InChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) return "skip: no private mount namespace (needs root)";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip: mounts cannot be made private";
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      return "skip: no tmpfs";
    const std::string data = folder_ + "qmr/Ormelund-Radio/";
    if (!CreateFolderPath(data, -1)) return "no data folder on the tmpfs";
    AppSettings = Step(1, data);
    if (!SavePreferences()) return "the first save failed";
    const std::string old = FormatPreferences(AppSettings);

    // Fill every page that is left.
    std::FILE* filler = std::fopen((folder_ + "filler").c_str(), "wb");
    if (filler == nullptr) return "no filler file";
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);

    AppSettings = Step(2, data);
    if (SavePreferences()) return "a save on a full disk claimed success";
    if (ReadTestFile(data + "preferences.json") != old) return "the old file changed";
    if (FolderListing(data) != "preferences.json\n") return "a temporary file was left";
    AppSettings = Step(99, data);
    if (!LoadPreferences() || AppSettings.WindowX != 1) return "the old file no longer loads";

    // Room again: the next save goes through.
    std::remove((folder_ + "filler").c_str());
    AppSettings = Step(3, data);
    if (!SavePreferences()) return "no save after room was made";
    if (ReadTestFile(data + "preferences.json") != FormatPreferences(Step(3, data)))
      return "the new file is not complete";
    return "";
  });
  if (result.starts_with("skip: ")) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "");
}

// Names of the temporary files that killed saves of File() left in `folder`.
std::set<std::string> Temporaries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("preferences.json."))
      names.insert(entry.path().filename().string());
  return names;
}

// A saving program killed at random moments, again and again: after every kill the file is a
// complete text that some save wrote, never older than the one before.
//
// Each child saves once, times that save itself and reports the time through a pipe; only then
// does the random delay start. So every kill falls while the child is saving in a loop, whatever
// the machine's speed or the build's overhead, and the delay is scaled to the child's own saves.
TEST_F(PreferencesFaultTest, KillingTheProgramWhileItSavesNeverLosesTheFile) {
  constexpr int Kills = 250;
  int64_t last = 0;
  AppSettings = Step(last, folder_);
  ASSERT_TRUE(SavePreferences());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  int interrupted = 0;  // kills that fell inside a save (between its temporary file and rename)
  std::set<std::string> temporaries;
  for (int kill_number = 0; kill_number < Kills; ++kill_number) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      const auto started = std::chrono::steady_clock::now();
      AppSettings = Step(last + 1, folder_);
      if (!SavePreferences()) _exit(1);
      const int64_t save_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
      if (write(report[1], &save_us, sizeof save_us) != sizeof save_us) _exit(1);
      for (int64_t k = last + 2;; ++k) {
        AppSettings = Step(k, folder_);
        SavePreferences();
      }
    }
    close(report[1]);
    int64_t save_us = 0;
    ssize_t got;
    do {
      got = read(report[0], &save_us, sizeof save_us);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != sizeof save_us) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << "child " << kill_number << " never completed its first save";
    }
    // Within a few of the child's own saves, so that the moments fall everywhere inside a save.
    std::uniform_int_distribution<int64_t> delay_us(0, 4 * std::max<int64_t>(save_us, 1));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    const std::optional<std::string> text = ReadTestFile(File());
    ASSERT_TRUE(text) << "the file is gone after kill " << kill_number;
    JsonValue document;
    ASSERT_TRUE(ParseJson(*text, &document)) << "kill " << kill_number << " left:\n" << *text;
    const JsonValue* x = FindMember(document, "WindowX");
    ASSERT_TRUE(x != nullptr && x->type == JsonType::Integer) << *text;
    ASSERT_EQ(*text, FormatPreferences(Step(x->integer, folder_))) << "kill " << kill_number;
    ASSERT_GT(x->integer, last) << "kill " << kill_number
                                << ": the file is not the child's completed save or later";
    last = x->integer;

    std::set<std::string> now = Temporaries(folder_);
    for (const std::string& name : now)
      if (!temporaries.contains(name)) {
        ++interrupted;
        break;
      }
    temporaries = std::move(now);
  }
  std::printf(
      "%d kills, %d of them inside a save; the file reached save %lld; %zu temporary files left\n",
      Kills, interrupted, static_cast<long long>(last), temporaries.size());
  // The test has power only when kills really cut saves short.
  EXPECT_GT(interrupted, Kills / 10);

  // A later save removes what the killed ones left. The file system stamps files with a clock
  // that may stand still for some milliseconds: first wait until a new file is stamped later than
  // every one left.
  const auto stamp = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? std::chrono::seconds(info.st_mtim.tv_sec) +
                                                std::chrono::nanoseconds(info.st_mtim.tv_nsec)
                                          : std::chrono::nanoseconds::max();
  };
  auto newest = std::chrono::nanoseconds::min();
  for (const std::string& name : temporaries) newest = std::max(newest, stamp(folder_ + name));
  const std::string probe = folder_ + "probe";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::remove(probe.c_str());
    ASSERT_TRUE(WriteTestFile(probe, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (stamp(probe) <= newest && std::chrono::steady_clock::now() < give_up);
  std::remove(probe.c_str());
  AppSettings = Step(last + 1, folder_);
  ASSERT_TRUE(SavePreferences());
  EXPECT_EQ(FolderListing(folder_), "preferences.json\n");
}

}  // namespace
