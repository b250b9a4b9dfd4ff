// The data folder, loading and saving preferences.json, and its exact byte format.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "../support/int64_limits.h"
#include "../support/temp_folder.h"
#include "base/files.h"
#include "base/json.h"
#include "store/preferences.h"

namespace {

#define GRINNING "\xF0\x9F\x98\x80"                 // U+1F600
// The halves are U+D83D and U+DE00, each written as a three-byte sequence, which standard UTF-8
// forbids. Macros, so that they can be joined to neighbouring string literals.
#define GRINNING_HALVES "\xED\xA0\xBD\xED\xB8\x80"  // the same as two surrogate halves

// The file for WindowX 100, WindowY 50, the fixed size and station, and the folder `folder`
// (already escaped).
std::string ExampleFile(const std::string& folder) {
  // The names are padded so that the colons line up, lines end in CR LF, and nothing follows the
  // closing brace. The order of the members is part of the format, since tests compare whole
  // files.
  return "{\r\n"
         "  \"WindowW\"    : 730,\r\n"
         "  \"WindowX\"    : 100,\r\n"
         "  \"WindowY\"    : 50,\r\n"
         "  \"Preferences\": \"" +
         folder +
         "\",\r\n"
         "  \"MainStation\": \"ormelund-radio\",\r\n"
         "  \"WindowH\"    : 195\r\n"
         "}";
}

AppData ExampleSettings(const std::string& folder) {
  AppData data;
  data.WindowX = 100;
  data.WindowY = 50;
  data.WindowW = 730;
  data.WindowH = 195;
  data.Preferences = folder;
  data.MainStation = "ormelund-radio";
  return data;
}

// Runs `body` in a child process (after `prepare`) and returns its result, so that a test can
// take away rights or set limits without touching the test process.
std::optional<bool> RunInChild(const std::function<bool()>& prepare,
                               const std::function<bool()>& body) {
  // The child starts with a copy of the process, AppSettings included. What `body` changes in
  // memory stays in the child; only its result and its files reach the test.
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // The exit code carries the outcome: 0 for false, 1 for true, 2 for a failed preparation.
    // _exit skips the exit handlers and buffered output inherited from the test process.
    if (!prepare()) _exit(2);
    _exit(body() ? 1 : 0);
  }
  int status = 0;
  // A crash, a signal or code 2 gives no value, so a fault that could not be arranged is not
  // mistaken for a `body` that returned false.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 1;
}

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    config_ = temp_.path() + "/config";
    // Must come before SetUpDataFolder, which reads the variable; otherwise the test would use the
    // real settings folder of whoever runs it.
    xdg_.emplace("XDG_CONFIG_HOME", config_.c_str());
    data_folder_ = config_ + "/qmr/Ormelund-Radio/";
    // AppSettings is global, so it goes back to its defaults before SetUpDataFolder puts the data
    // folder into it.
    AppSettings = AppData{};
    SetUpDataFolder();
  }
  void TearDown() override { AppSettings = AppData{}; }

  std::string PreferencesFile() const { return data_folder_ + "preferences.json"; }

  TempFolder temp_;
  // Optional because its value is known only once the temporary folder exists. Declared after
  // temp_, it is destroyed first, so the variable stops pointing at the folder before temp_ goes.
  std::optional<ScopedEnv> xdg_;
  std::string config_;
  // Ends in a slash, so file names are appended directly.
  std::string data_folder_;
};

// The fixture only puts these paths together as strings, so all three levels must come from
// SetUpDataFolder.
TEST_F(PreferencesTest, DataFolderIsCreatedWithEveryLevel) {
  EXPECT_EQ(AppSettings.Preferences, data_folder_);
  EXPECT_TRUE(IsFolder(config_));
  EXPECT_TRUE(IsFolder(config_ + "/qmr"));
  EXPECT_TRUE(IsFolder(data_folder_));
}

TEST_F(PreferencesTest, DataFolderFromHomeOrRelative) {
  {
    // Hides the fixture's value for this block only; with it in place, HOME would not be looked
    // at.
    ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", (temp_.path() + "/home").c_str());
    SetUpDataFolder();
    EXPECT_EQ(AppSettings.Preferences, temp_.path() + "/home/.config/qmr/Ormelund-Radio/");
    EXPECT_TRUE(IsFolder(AppSettings.Preferences));
  }
  {
    // Neither is known: the folder is relative to the current folder.
    ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    const std::string old_cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(temp_.path().c_str()), 0);
    SetUpDataFolder();
    // Checked through the full path, which holds whatever the current folder is.
    const bool made = IsFolder(temp_.path() + "/qmr/Ormelund-Radio");
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked.
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    EXPECT_EQ(AppSettings.Preferences, "qmr/Ormelund-Radio/");
    EXPECT_TRUE(made);
  }
}

TEST_F(PreferencesTest, CreateFolderPathMakesEveryMissingLevel) {
  const struct {
    const char* path;  // below the temporary folder
    bool ok;
  } cases[] = {
      {"/a/b/c", true},
      {"/d/e/f/", true},
      {"/a/b/c/g/", true},  // upper levels exist already
      {"/h//i", true},      // an empty field
  };
  // The rows build on one another: /a/b/c/g/ relies on the /a/b/c made by the first. The -1 asks
  // for no particular permissions.
  for (const auto& c : cases) {
    const std::string path = temp_.path() + c.path;
    EXPECT_EQ(CreateFolderPath(path, -1), c.ok) << c.path;
    EXPECT_TRUE(IsFolder(path)) << c.path;
  }
  EXPECT_TRUE(IsFolder(temp_.path() + "/d/e"));
  // The root has no level to create and counts as success, whereas the empty path below is a
  // failure.
  EXPECT_TRUE(CreateFolderPath("/", -1));

  // A level that is a file stops the path; the levels above it were still made.
  ASSERT_TRUE(WriteTestFile(temp_.path() + "/j", ""));
  EXPECT_FALSE(CreateFolderPath(temp_.path() + "/j/k/", -1));
  EXPECT_FALSE(CreateFolderPath("", -1));

  // Relative paths start in the current folder.
  const std::string old_cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(temp_.path().c_str()), 0);
  // The result is kept and checked only after the old current folder is back.
  const bool relative = CreateFolderPath("r/s/", -1);
  ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  EXPECT_TRUE(relative);
  EXPECT_TRUE(IsFolder(temp_.path() + "/r/s"));
}

TEST_F(PreferencesTest, CreateFolderPathSetsPermissionsOnlyWhenAsked) {
  const std::string path = temp_.path() + "/p/q";
  struct stat info;
  ASSERT_TRUE(CreateFolderPath(path + "/", 0750));
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // st_mode also holds the file type; the mask keeps just the permission and special bits.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // 0711 differs from the 0750 asked for before, so the next call would be caught if it set the
  // mode of an existing folder although given -1.
  ASSERT_EQ(chmod(path.c_str(), 0711), 0);
  ASSERT_TRUE(CreateFolderPath(path, -1));
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0711u);
}

TEST(FormatPreferences, WorkedExampleByteForByte) {
  EXPECT_EQ(FormatPreferences(ExampleSettings("/home/user/.config/qmr/Ormelund-Radio/")),
            ExampleFile("/home/user/.config/qmr/Ormelund-Radio/"));
  // Each backslash is doubled, while the slashes of the first example stay single.
  EXPECT_EQ(FormatPreferences(
                ExampleSettings("C:\\Users\\user\\AppData\\Roaming\\qmr\\Ormelund-Radio\\")),
            ExampleFile("C:\\\\Users\\\\user\\\\AppData\\\\Roaming\\\\qmr\\\\Ormelund-Radio\\\\"));
}

TEST(FormatPreferences, EscapesAndWritesStandardUtf8) {
  const struct {
    const char* what;
    std::string text;
    std::string written;
  } cases[] = {
      {"empty", "", R"("")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other control characters", "\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
      {"zero", std::string("a\0b", 3), R"("a\u0000b")"},
      {"slash, DEL and letters unchanged", "/\x7f\xC3\xA9\xE2\x82\xAC",
       "\"/\x7f\xC3\xA9\xE2\x82\xAC\""},
      {"beyond U+FFFF: one four-byte sequence", GRINNING, "\"" GRINNING "\""},
      {"two surrogate halves joined", GRINNING_HALVES, "\"" GRINNING "\""},
      {"invalid byte", "a\xFF", "\"a\xEF\xBF\xBD\""},
  };
  // Every text goes through the station's member. Searching for the complete line, from the indent
  // to the comma and line end, shows missing as well as surplus characters around the value.
  for (const auto& c : cases) {
    AppData data = ExampleSettings("/p/");
    data.MainStation = c.text;
    const std::string file = FormatPreferences(data);
    const std::string line = "  \"MainStation\": " + c.written + ",\r\n";
    EXPECT_NE(file.find(line), std::string::npos) << c.what << "\n" << file;
  }
}

TEST(FormatPreferences, IntegersInDecimal) {
  AppData data = ExampleSettings("");
  data.WindowX = -5;
  // The smallest value has no positive counterpart in 64 bits, so writing a minus sign and then
  // the negated number would not work for it.
  data.WindowY = Int64Min;
  data.WindowW = 0;
  data.WindowH = Int64Max;
  EXPECT_EQ(FormatPreferences(data),
            "{\r\n"
            "  \"WindowW\"    : 0,\r\n"
            "  \"WindowX\"    : -5,\r\n"
            "  \"WindowY\"    : -9223372036854775808,\r\n"
            "  \"Preferences\": \"\",\r\n"
            "  \"MainStation\": \"ormelund-radio\",\r\n"
            "  \"WindowH\"    : 9223372036854775807\r\n"
            "}");
}

TEST_F(PreferencesTest, SaveWritesTheWorkedExample) {
  AppSettings = ExampleSettings(data_folder_);
  EXPECT_TRUE(SavePreferences());
  EXPECT_EQ(ReadTestFile(PreferencesFile()), ExampleFile(data_folder_));
  // The listing also shows that no helper file is left beside the saved one.
  EXPECT_EQ(FolderListing(data_folder_), "preferences.json\n");
}

TEST_F(PreferencesTest, FirstStartThenCloseWritesDefaults) {
  // Without a file the result is false, yet the defaults are filled in, and those are what the
  // save then writes.
  EXPECT_FALSE(LoadPreferences());
  EXPECT_TRUE(SavePreferences());
  EXPECT_EQ(ReadTestFile(PreferencesFile()),
            "{\r\n"
            "  \"WindowW\"    : 730,\r\n"
            "  \"WindowX\"    : 0,\r\n"
            "  \"WindowY\"    : 0,\r\n"
            "  \"Preferences\": \"" +
                data_folder_ +
                "\",\r\n"
                "  \"MainStation\": \"ormelund-radio\",\r\n"
                "  \"WindowH\"    : 195\r\n"
                "}");
}

// What a file holds and what LoadPreferences makes of it. The size and the station are always the
// fixed ones; "DATA" stands for the data folder.
struct LoadCase {
  const char* what;
  std::optional<std::string> file;  // nothing: no file
  // The expected return value. When false, the place is 0, 0 and the folder is the data folder;
  // when true, members that are missing or of an unusable type become 0 or empty.
  bool read;
  int64_t x, y;
  // An empty text is not the same as "DATA": it means that the file was read but gave no folder.
  std::string preferences;
};

// Valid JSON of exactly `total` bytes. Head and tail take 20 + 2, so 30 gives 8 times x; `total`
// must be at least 22, or the unsigned subtraction wraps round.
std::string Padded(size_t total) {
  const std::string head = R"({"WindowX":5,"pad":")";
  const std::string tail = R"("})";
  return head + std::string(total - head.size() - tail.size(), 'x') + tail;
}

TEST_F(PreferencesTest, LoadTable) {
  // Fractions are cut towards zero (120.9 to 120, -0.9 to 0) and numbers out of range stop at the
  // int64 limits. Names match in any case and the last one wins, even if it is null. For the
  // nesting limit the outer object counts too: 1 + 63 arrays pass, 1 + 64 do not.
  const LoadCase cases[] = {
      {"no file", std::nullopt, false, 0, 0, "DATA"},
      {"empty file", "", false, 0, 0, "DATA"},
      {"upper-case name, fraction", R"({"WINDOWX":120.9})", true, 120, 0, ""},
      {"all members",
       R"({"WindowX":-40,"WindowY":70,"WindowW":1,"WindowH":2,)"
       R"("Preferences":"/x/y/","MainStation":"other"})",
       true, -40, 70, "/x/y/"},
      {"array root", R"([{"WindowX":5}])", true, 0, 0, ""},
      {"number root", "5", true, 0, 0, ""},
      {"string of digits", R"({"WindowX":"100"})", true, 0, 0, ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"WindowX\":5}", false, 0, 0, "DATA"},
      {"text after the closing brace", "{\"WindowX\":5} x", false, 0, 0, "DATA"},
      {"zero byte after the closing brace", std::string("{\"WindowX\":5}\0", 14), false, 0, 0,
       "DATA"},
      {"white space after the closing brace", "{\"WindowX\":5} \r\n\t", true, 5, 0, ""},
      {"duplicates, differently cased", R"({"windowx":1,"WindowX":2,"WINDOWX":3,"windowY":4})",
       true, 3, 4, ""},
      {"last occurrence is null", R"({"WindowX":1,"windowx":null})", true, 0, 0, ""},
      {"booleans", R"({"WindowX":true,"WindowY":false})", true, 1, 0, ""},
      {"huge numbers", R"({"WindowX":1e300,"WindowY":-1e300})", true, Int64Max, Int64Min, ""},
      {"int64 limits", R"({"WindowX":9223372036854775807,"WindowY":-9223372036854775808})", true,
       Int64Max, Int64Min, ""},
      {"beyond int64", R"({"WindowX":9223372036854775808,"WindowY":-9223372036854775809})", true,
       Int64Max, Int64Min, ""},
      {"negative fractions", R"({"WindowX":-0.9,"WindowY":-120.9})", true, 0, -120, ""},
      {"beyond a double", R"({"WindowX":1e400,"WindowY":-1e400})", true, Int64Max, Int64Min, ""},
      {"beyond a double in a member never read",
       R"({"WindowX":5,"Other":[1e999],"Preferences":"/p/"})", true, 5, 0, "/p/"},
      {"a lone escaped surrogate in the folder", R"({"WindowX":5,"Preferences":"/a\ud800/"})", true,
       5, 0, "/a\xEF\xBF\xBD/"},
      {"a lone escaped surrogate in a member never read", R"({"\udc00":"\ud800","WindowY":6})",
       true, 0, 6, ""},
      {"folder of another type", R"({"WindowX":5,"Preferences":7})", true, 5, 0, ""},
      {"invalid UTF-8 in the folder", "{\"Preferences\":\"/a\xFF/\"}", true, 0, 0,
       "/a\xEF\xBF\xBD/"},
      {"surrogate halves in the folder", "{\"Preferences\":\"/" GRINNING_HALVES "/\"}", true, 0, 0,
       "/" GRINNING "/"},
      {"file at the size cap", Padded(JsonMaxFileBytes), true, 5, 0, ""},
      {"file above the size cap", Padded(JsonMaxFileBytes + 1), false, 0, 0, "DATA"},
      {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18), false, 0, 0,
       "DATA"},
      {"nested 64 deep", R"({"WindowX":5,"a":)" + std::string(63, '[') + std::string(63, ']') + "}",
       true, 5, 0, ""},
      {"nested 65 deep", R"({"WindowX":5,"a":)" + std::string(64, '[') + std::string(64, ']') + "}",
       false, 0, 0, "DATA"},
      {"nested without end", "{\"a\":" + std::string(200000, '['), false, 0, 0, "DATA"},
  };
  for (const LoadCase& c : cases) {
    // Takes away the previous row's file, so that a row without one really finds none.
    std::remove(PreferencesFile().c_str());
    if (c.file) {
      ASSERT_TRUE(WriteTestFile(PreferencesFile(), *c.file)) << c.what;
    }
    // Values that no row expects, so a field the loading forgets to set is noticed. The folder
    // must be the real one, because LoadPreferences looks for the file there.
    AppSettings = AppData{7, 8, 9, 10, data_folder_, "stale"};

    EXPECT_EQ(LoadPreferences(), c.read) << c.what;
    EXPECT_EQ(AppSettings.WindowX, c.x) << c.what;
    EXPECT_EQ(AppSettings.WindowY, c.y) << c.what;
    EXPECT_EQ(AppSettings.WindowW, 730) << c.what;
    EXPECT_EQ(AppSettings.WindowH, 195) << c.what;
    EXPECT_EQ(AppSettings.Preferences, c.preferences == "DATA" ? data_folder_ : c.preferences)
        << c.what;
    EXPECT_EQ(AppSettings.MainStation, "ormelund-radio") << c.what;
  }
}

TEST_F(PreferencesTest, SaveThenLoadRoundTrip) {
  // A folder whose name needs escaping and holds a character beyond U+FFFF.
  const std::string folder = data_folder_ + "\"q\\u\xC3\xA9 " GRINNING "\t/";
  ASSERT_TRUE(CreateFolderPath(folder, -1));
  // 1 and 2 are sizes that the loading must not bring back: it gives the fixed 730 and 195
  // whatever was saved.
  AppSettings = AppData{-1234, 5678, 1, 2, folder, "ormelund-radio"};
  ASSERT_TRUE(SavePreferences());

  const std::optional<std::string> bytes = ReadTestFile(folder + "preferences.json");
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find(GRINNING), std::string::npos);
  // Both halves would start with the byte ED, which nothing else in this folder's own name
  // contains.
  EXPECT_EQ(bytes->find("\xED"), std::string::npos);  // no surrogate halves

  // Everything is cleared but the folder, which tells LoadPreferences where to look; the other
  // values can then only come from the file.
  AppSettings = AppData{0, 0, 0, 0, folder, ""};
  EXPECT_TRUE(LoadPreferences());
  EXPECT_EQ(AppSettings.WindowX, -1234);
  EXPECT_EQ(AppSettings.WindowY, 5678);
  EXPECT_EQ(AppSettings.WindowW, 730);
  EXPECT_EQ(AppSettings.WindowH, 195);
  EXPECT_EQ(AppSettings.Preferences, folder);
  EXPECT_EQ(AppSettings.MainStation, "ormelund-radio");
}

TEST_F(PreferencesTest, OldTwoHalvesFileReadsBackAsOneCharacter) {
  // The folder on disk has the standard four-byte name, so the loaded text must match it byte for
  // byte to be of use to the next save.
  const std::string folder = data_folder_ + "old" GRINNING "/";
  ASSERT_TRUE(CreateFolderPath(folder, -1));
  // The old form: the character as two three-byte halves.
  std::string old = ExampleFile(data_folder_ + "old" GRINNING_HALVES "/");
  ASSERT_TRUE(WriteTestFile(PreferencesFile(), old));
  EXPECT_TRUE(LoadPreferences());
  EXPECT_EQ(AppSettings.Preferences, folder);
  EXPECT_EQ(AppSettings.WindowX, 100);
  // The next save goes to that folder, in standard UTF-8.
  ASSERT_TRUE(SavePreferences());
  EXPECT_EQ(ReadTestFile(folder + "preferences.json"), ExampleFile(folder));
}

TEST_F(PreferencesTest, FailedSaveLeavesTheOldFile) {
  const std::string old = ExampleFile(data_folder_);
  const struct {
    const char* what;
    mode_t folder_mode;
    // In the first fault the group is given up before the user, since a process that is no longer
    // root may not change its group. In both, false means that the fault could not be arranged.
    std::function<bool()> prepare;  // runs in the child before the save
  } faults[] = {
      {"folder not writable", 0555,
       [] {
         // Root may write anywhere: take an ordinary user's rights.
         if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
         return true;
       }},
      {"disk full", 0755,
       [] {
         // By default this signal ends a process that writes past its file size limit; ignored, it
         // lets the write fail with an error that SavePreferences can report.
         signal(SIGXFSZ, SIG_IGN);
         // 16 bytes is far less than the file needs, so the writing starts and then breaks off, as
         // it does on a full disk.
         const rlimit limit = {16, 16};
         return setrlimit(RLIMIT_FSIZE, &limit) == 0;
       }},
  };
  // Every level readable by everyone, so that the ordinary user can reach the data folder.
  for (const std::string& level : {temp_.path(), config_, config_ + "/qmr"}) {
    ASSERT_EQ(chmod(level.c_str(), 0755), 0);
  }
  for (const auto& fault : faults) {
    // The previous fault may have left the folder read-only, which would keep an ordinary user
    // from writing the old file again.
    ASSERT_EQ(chmod(data_folder_.c_str(), 0755), 0);
    ASSERT_TRUE(WriteTestFile(PreferencesFile(), old));
    // Set only after the old file is in place, since 0555 forbids creating files for anyone but
    // root.
    ASSERT_EQ(chmod(data_folder_.c_str(), fault.folder_mode), 0);

    AppSettings = ExampleSettings(data_folder_);
    // Makes the new content differ from the old, which has 100; otherwise an overwritten file
    // would look untouched.
    AppSettings.WindowX = 999;
    const std::optional<bool> saved = RunInChild(fault.prepare, [] { return SavePreferences(); });
    // No value means that the child could not arrange the fault, so there is nothing to judge.
    ASSERT_TRUE(saved) << fault.what;
    EXPECT_FALSE(*saved) << fault.what;
    EXPECT_EQ(ReadTestFile(PreferencesFile()), old) << fault.what;
    // The folder must hold the old file alone, with no half-written one beside it.
    EXPECT_EQ(FolderListing(data_folder_), "preferences.json\n") << fault.what;
  }
}

// A save goes to the stored folder only when that is an absolute path to an existing folder;
// otherwise to the data folder, where the next start looks, and the file names that folder.
TEST_F(PreferencesTest, ASaveGoesWhereTheNextStartLooks) {
  const std::string other = temp_.path() + "/other/";
  ASSERT_TRUE(CreateFolderPath(other, -1));
  ASSERT_TRUE(WriteTestFile(temp_.path() + "/a-file", "keep"));
  const struct {
    const char* what;
    std::string stored;
    std::string used;  // "DATA": the data folder
    // The default lets the other rows leave it out.
    bool remove_data_folder = false;
  } cases[] = {
      {"an existing absolute folder", other, other},
      {"empty", "", "DATA"},
      {"relative", "qmr/Ormelund-Radio/", "DATA"},
      {"relative, one level", "here/", "DATA"},
      {"a folder that is gone", temp_.path() + "/gone/", "DATA"},
      {"a file, not a folder", temp_.path() + "/a-file/", "DATA"},
      {"empty, the data folder removed meanwhile", "", "DATA", true},
  };
  // The current folder is the temporary one, so that a relative save would show there.
  std::optional<ScopedCurrentFolder> here(temp_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the file of the previous row, so what is found later was written by this save. The
    // other folder stays and loses only its file.
    std::filesystem::remove_all(data_folder_);
    std::filesystem::remove(other + "preferences.json");
    // In the last row the folder stays missing, so SavePreferences has to create it before it can
    // write.
    if (!c.remove_data_folder) {
      ASSERT_TRUE(CreateFolderPath(data_folder_, -1));
    }
    AppSettings = ExampleSettings(c.stored);

    EXPECT_TRUE(SavePreferences());
    const std::string used = c.used == "DATA" ? data_folder_ : c.used;
    // The save corrects the folder in memory as well as in the file; a stored "" or "here/" is
    // replaced by the data folder.
    EXPECT_EQ(AppSettings.Preferences, used);
    EXPECT_EQ(ReadTestFile(used + "preferences.json"), ExampleFile(used));
    EXPECT_EQ(FolderListing(used), "preferences.json\n");
  }
  // Ends the change of the current folder before the final checks; that is why `here` is an
  // optional.
  here.reset();
  // No qmr, here or gone appears, so neither the relative paths nor the missing folder were
  // created.
  EXPECT_EQ(FolderListing(temp_.path()), "a-file\nconfig\nother\n") << "nothing written elsewhere";
  EXPECT_EQ(ReadTestFile(temp_.path() + "/a-file"), "keep");
}

// A file without a folder of its own (an older or hand-made one): the window's place carries over
// from one start to the next all the same.
TEST_F(PreferencesTest, APlaceSavedFromAFileWithoutAFolderIsReadAtTheNextStart) {
  ASSERT_TRUE(WriteTestFile(PreferencesFile(), R"({"WindowX":120,"WindowY":80})"));
  const ScopedCurrentFolder here(temp_.path());  // where a save to "" would land
  // Two rounds, because they start differently: the first reads a file without a folder, the
  // second the file that the first one saved, which names the data folder.
  for (const int64_t x : {300, 450}) {
    // Puts the data folder back into AppSettings, so that the loading finds the file there.
    SetUpDataFolder();  // a start
    ASSERT_TRUE(LoadPreferences());
    AppSettings.WindowX = x;  // the user moves the window
    // In the first round the loaded folder is empty, so the save falls back to the data folder
    // instead of writing to the current one.
    ASSERT_TRUE(SavePreferences());
    // Forgets everything in memory, so the checks below see only what went through the file.
    AppSettings = AppData{};
    SetUpDataFolder();  // the next start
    ASSERT_TRUE(LoadPreferences());
    EXPECT_EQ(AppSettings.WindowX, x);
    // The 80 is never set by the test after the first file, so it has to survive each loading and
    // saving.
    EXPECT_EQ(AppSettings.WindowY, 80);
    EXPECT_EQ(AppSettings.Preferences, data_folder_);
  }
  // The current folder is the temporary one, so a preferences.json saved under an empty folder
  // name would be listed here.
  EXPECT_EQ(FolderListing(temp_.path()), "config\n");
}

}  // namespace
