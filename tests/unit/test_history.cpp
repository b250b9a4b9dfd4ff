// The songs played lately across runs, and the state file beside them: what a line holds, which
// songs are kept, the cap of the file, and damaged files, a lost permission and kills while the
// program writes. No damage may cost more than the bad lines themselves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/in_child.h"
#include "../support/song_files.h"
#include "../support/temp_folder.h"
#include "store/history.h"

// Named, not anonymous: the unit tests are built as unity units, where file-scope names meet.
namespace history_test {

using namespace std::string_literals;

constexpr int64_t Base = 1765760400;  // 2025-12-15 01:00:00 UTC

// Song n: it starts n * 3 minutes after Base.
PlayedSong Song(int64_t n) {
  return {Base + n * 180, "Artist " + std::to_string(n), "Title " + std::to_string(n),
          "Album " + std::to_string(n)};
}

// The line the file holds for Song(n).
std::string Line(int64_t n) {
  return SongFileLine("started_at", Song(n).StartedAt, n);
}

std::string Lines(int64_t from, int64_t to) {
  return SongFileLines(Line, from, to);
}

// The file's bytes ("" when it cannot be read), read in one piece: the test reads files often.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path() + "/state/qmr/Ormelund-Radio/";
    saved_history_ = History;
    saved_state_ = AppState;
    History = HistoryData();
    AppState = StateData();
  }
  void TearDown() override {
    History = saved_history_;
    AppState = saved_state_;
  }
  std::string File() const { return folder_ + "history.jsonl"; }
  void MakeFolder() { std::filesystem::create_directories(folder_); }

  TempFolder temp_;
  ScopedEnv state_home_{"XDG_STATE_HOME", (temp_.path() + "/state").c_str()};
  std::string folder_;
  HistoryData saved_history_;
  StateData saved_state_;
};

TEST_F(HistoryTest, TheFolderIsTheUsersStateFolder) {
  const std::string home = temp_.path() + "/home";
  const struct Case {
    const char* state_home;  // nullptr: unset
    const char* home;
    std::string folder;
  } cases[] = {
      {"/var/state", "/home/x", "/var/state/qmr/Ormelund-Radio/"},
      {"/var/state/", "/home/x", "/var/state/qmr/Ormelund-Radio/"},
      {nullptr, "/home/x", "/home/x/.local/state/qmr/Ormelund-Radio/"},
      {"", "/home/x/", "/home/x/.local/state/qmr/Ormelund-Radio/"},
      {"relative/state", "/home/x", "/home/x/.local/state/qmr/Ormelund-Radio/"},
      {nullptr, nullptr, "qmr/Ormelund-Radio/"},
  };
  for (const Case& c : cases) {
    ScopedEnv state_home("XDG_STATE_HOME", c.state_home);
    ScopedEnv home_env("HOME", c.home);
    EXPECT_EQ(StateFolder(), c.folder) << (c.state_home ? c.state_home : "unset");
  }

  // Without XDG_STATE_HOME the first song makes the folders below HOME and writes its line there.
  ScopedEnv unset("XDG_STATE_HOME", nullptr);
  ScopedEnv home_env("HOME", home.c_str());
  EXPECT_EQ(LoadHistory(), 0u);
  EXPECT_TRUE(RememberSong(Song(1)));
  EXPECT_EQ(ReadTestFile(home + "/.local/state/qmr/Ormelund-Radio/history.jsonl"), Line(1));
}

TEST_F(HistoryTest, EachSongIsOneLineReadBackNewestFirstAfterARestart) {
  EXPECT_EQ(LoadHistory(), 0u);
  for (int64_t n = 1; n <= 3; ++n) EXPECT_TRUE(RememberSong(Song(n)));
  EXPECT_EQ(ReadTestFile(File()), Lines(1, 3));

  // Texts that need escaping or mending, and an unknown start.
  PlayedSong odd = {-1, "Quote \" and \\ back", "Two\nlines\tand\x01",
                    "Bad \xff"
                    " byte"};
  EXPECT_TRUE(RememberSong(odd));
  const std::vector<std::string> lines = FileLines(*ReadTestFile(File()));
  ASSERT_EQ(lines.size(), 4u);
  const nlohmann::json written = nlohmann::json::parse(lines[3]);
  EXPECT_TRUE(written.at("started_at").is_null());
  EXPECT_EQ(written.at("artist"), "Quote \" and \\ back");
  EXPECT_EQ(written.at("title"), "Two lines and ");
  EXPECT_EQ(written.at("album"), "Bad \xEF\xBF\xBD byte");

  History = HistoryData();
  EXPECT_EQ(LoadHistory(), 4u);
  const std::vector<PlayedSong> recent = RecentSongs(10);
  ASSERT_EQ(recent.size(), 4u);
  EXPECT_EQ(recent[0].StartedAt, -1);
  EXPECT_EQ(recent[0].Artist, "Quote \" and \\ back");
  EXPECT_EQ(recent[0].Album, "Bad \xEF\xBF\xBD byte");
  EXPECT_EQ(recent[1].StartedAt, Song(3).StartedAt);
  EXPECT_EQ(recent[1].Artist, "Artist 3");
  EXPECT_EQ(recent[1].Album, "Album 3");
  EXPECT_EQ(Titles(RecentSongs(2)), (std::vector<std::string>{"Two lines and ", "Title 3"}));
  EXPECT_EQ(Titles(RecentSongs(0)), std::vector<std::string>{});

  // Over-long texts are cut to HistoryMaxTextCharacters characters.
  PlayedSong longer = Song(5);
  longer.Title = std::string(300, 'x') + "\xC3\xA9";
  EXPECT_TRUE(RememberSong(longer));
  EXPECT_EQ(RecentSongs(1)[0].Title, std::string(HistoryMaxTextCharacters, 'x'));
}

TEST_F(HistoryTest, NoPlaceholdersNoEmptySongsAndNeverTheLastSongTwice) {
  const auto with = [](int64_t start, const char* artist, const char* title, const char* album) {
    return PlayedSong{start, artist, title, album};
  };
  const struct Case {
    const char* what;
    PlayedSong song;
    bool added;
  } cases[] = {
      {"the placeholders", with(Base, "Artistenname", "Titelname", "Albumname"), false},
      {"an empty song", with(Base, "", "", ""), false},
      {"an empty song without start", with(-1, "", "", ""), false},
      {"blanks only", with(Base, "  ", " ", ""), false},
      {"controls only", with(Base, "\n", "\t", ""), false},
      {"an album alone", with(Base, "", "", "Album"), false},
      {"a song", Song(1), true},
      {"the same song again", Song(1), false},
      {"the same names, another start", with(Base + 1, "Artist 1", "Title 1", "Album 1"), true},
      {"another song", Song(2), true},
      {"the first song again, not last", Song(1), true},
      {"a title alone", with(Base, "", "Title", ""), true},
      {"an artist alone", with(Base, "Artist", "", ""), true},
      {"a placeholder artist with a real title", with(Base, "Artistenname", "Lux", "Albumname"),
       true},
  };
  EXPECT_EQ(LoadHistory(), 0u);
  size_t added = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(RememberSong(c.song), c.added) << c.what;
    added += c.added ? 1 : 0;
    EXPECT_EQ(History.Songs.size(), added) << c.what;
  }
  EXPECT_EQ(FileLines(*ReadTestFile(File())).size(), added);
  History = HistoryData();
  EXPECT_EQ(LoadHistory(), added);
}

TEST_F(HistoryTest, TheFileNeverPassesItsCapAndKeepsTheNewestSongs) {
  EXPECT_EQ(LoadHistory(), 0u);
  for (int64_t n = 1; n <= 1000; ++n) {
    ASSERT_TRUE(RememberSong(Song(n)));
    const std::string text = FileText(File());
    const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    ASSERT_LE(lines, HistoryMaxLines) << "after song " << n;
    // Until the cap every song is kept; the song that passes it leaves the newest 400.
    if (n <= 500) {
      ASSERT_EQ(lines, static_cast<size_t>(n));
    }
    if (n == 501) {
      ASSERT_EQ(lines, HistoryKeptLines);
    }
  }
  const std::string text = *ReadTestFile(File());
  const size_t kept = FileLines(text).size();
  EXPECT_EQ(text, Lines(1000 - static_cast<int64_t>(kept) + 1, 1000));
  EXPECT_EQ(Titles(RecentSongs(HistoryMaxLines)),
            TitlesDown(1000, 1000 - static_cast<int64_t>(kept) + 1));
  History = HistoryData();
  EXPECT_EQ(LoadHistory(), kept);
  EXPECT_EQ(Titles(RecentSongs(3)), TitlesDown(1000, 998));
}

TEST_F(HistoryTest, ADamagedFileCostsOnlyItsBadLines) {
  std::mt19937 random(30);
  std::vector<DamagedSongFile> cases = DamagedSongFiles(Line, "started_at", &random);
  cases.push_back({"50 MiB of songs: the newest are read",
                   [] { return FiftyMiBOfSongs(Line, 1, 1000); }, TitlesDown(1000, 501)});
  for (const DamagedSongFile& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    MakeFolder();
    if (c.content) {
      ASSERT_TRUE(WriteTestFile(File(), c.content()));
    }
    History = HistoryData();
    EXPECT_EQ(LoadHistory(), c.loaded.size());
    EXPECT_EQ(Titles(RecentSongs(HistoryMaxLines)), c.loaded);

    // Newer songs are written all the same, and the file then reads as what was loaded plus
    // them, each line parseable, and at most HistoryMaxLines lines.
    std::vector<std::string> expected = Titles(RecentSongs(HistoryMaxLines));
    ASSERT_TRUE(RememberSong(Song(20001)));
    expected.insert(expected.begin(), "Title 20001");
    if (expected.size() > HistoryMaxLines) expected.resize(HistoryKeptLines);
    ASSERT_TRUE(RememberSong(Song(20002)));
    expected.insert(expected.begin(), "Title 20002");
    History = HistoryData();
    LoadHistory();
    EXPECT_EQ(Titles(RecentSongs(HistoryMaxLines)), expected);
    const std::string text = *ReadTestFile(File());
    EXPECT_LE(text.size(), static_cast<size_t>(HistoryMaxLines * 1024))
        << "a file grown by damage is not rewritten";
    EXPECT_TRUE(text.ends_with(Line(20001) + Line(20002)));
  }
}

TEST_F(HistoryTest, SomethingElseInPlaceOfTheFileIsNoHistoryAndNoHang) {
  MakeFolder();
  ASSERT_EQ(mkdir(File().c_str(), 0700), 0);
  ASSERT_TRUE(WriteTestFile(File() + "/inside", Line(1)));
  EXPECT_EQ(LoadHistory(), 0u);
  EXPECT_FALSE(RememberSong(Song(2)));
  EXPECT_EQ(ReadTestFile(File() + "/inside"), Line(1));
  EXPECT_EQ(Titles(RecentSongs(1)), TitlesDown(2, 2)) << "the song is still shown";

  std::filesystem::remove_all(File());
  ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
  History = HistoryData();
  EXPECT_EQ(InChild(
                [] {
                  if (LoadHistory() != 0) return std::string("a pipe gave songs");
                  if (!RememberSong(Song(3)))
                    return std::string("no song written in the pipe's place");
                  return std::string();
                },
                60),
            "");
  ASSERT_TRUE(std::filesystem::is_regular_file(File()));
  EXPECT_EQ(ReadTestFile(File()), Line(3));
}

// A file the program may not read or write: it is replaced with the newer songs (the folder is the
// program's own), which then read back after a restart.
TEST_F(HistoryTest, AFileWithoutPermissionIsReplacedByNewerSongs) {
  MakeFolder();
  ASSERT_TRUE(WriteTestFile(File(), Lines(1, 3)));
  ASSERT_EQ(chmod(File().c_str(), 0), 0);
  // Root may read anything: the child takes an ordinary user's rights, whose folder it is.
  ASSERT_NO_FATAL_FAILURE(GiveToOrdinaryUser(folder_, temp_.path()));
  const std::string result = InChild(
      [] {
        if (!BecomeOrdinaryUser()) return std::string("no user");
        if (LoadHistory() != 0) return std::string("an unreadable file gave songs");
        if (!RememberSong(Song(4))) return std::string("song 4 was not written");
        if (!RememberSong(Song(5))) return std::string("song 5 was not written");
        History = HistoryData();
        if (LoadHistory() != 2) return std::string("the newer songs did not read back");
        return std::string();
      },
      60);
  EXPECT_EQ(result, "");
  EXPECT_EQ(ReadTestFile(File()), Lines(4, 5));
}

// A program killed at random moments while it writes songs, again and again, across the cap:
// after every kill each line of the file is a whole song, and every song written before is still
// there unless the cap dropped it (the newest HistoryKeptLines always stay).
TEST_F(HistoryTest, KillsWhileWritingNeverLoseALineWrittenBefore) {
  // At least Kills kills, and on until the writers have taken the file past the cap: a loaded
  // machine under the sanitizers writes fewer songs between two kills.
  constexpr int Kills = 60, MostKills = 20 * Kills;
  MakeFolder();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int64_t oldest = 0, newest = 0;  // the songs in the file: oldest..newest, none yet
  for (int kill_number = 0;
       kill_number < Kills ||
       (newest <= static_cast<int64_t>(HistoryMaxLines) && kill_number < MostKills);
       ++kill_number) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      alarm(30);  // should the test end before it kills
      LoadHistory();
      int64_t n = 1;
      if (!History.Songs.empty()) n = std::stoll(History.Songs.back().Title.substr(6)) + 1;
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;; ++n) RememberSong(Song(n));
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << kill_number;

    const std::optional<std::string> text = ReadTestFile(File());
    if (!text) {
      ASSERT_EQ(newest, 0) << "the file is gone after kill " << kill_number;
      continue;
    }
    // A kill can cut the line being written where it crosses a page of the file (the kernel
    // ends a write between pages once the signal is pending): that song alone is lost there,
    // and the next run writes it again after a line end. Every other line is a whole song.
    const std::vector<std::string> lines = FileLines(*text);
    ASSERT_LE(lines.size(), HistoryMaxLines);
    int64_t first = 0, last = 0;
    bool any = false;
    int cut = 0;
    for (const std::string& text_line : lines) {
      if (!nlohmann::json::accept(text_line)) {
        ++cut;
        if (any) {
          ASSERT_TRUE(Line(last + 1).starts_with(text_line))
              << "a line that is no beginning of the next song's after kill " << kill_number << ": "
              << text_line;
        }
        continue;
      }
      const nlohmann::json line = nlohmann::json::parse(text_line);
      const std::string title = line.at("title");
      const int64_t n = std::stoll(title.substr(6));
      ASSERT_EQ(text_line + "\n", Line(n));
      if (!any) first = n;
      ASSERT_TRUE(!any || n == last + 1) << "songs missing after kill " << kill_number;
      any = true;
      last = n;
    }
    ASSERT_LE(cut, kill_number + 1) << "more cut lines than kills";
    if (!any) continue;
    ASSERT_GE(last, newest) << "kill " << kill_number;
    // The songs from the old first one on are there, but for those older than the newest
    // HistoryKeptLines, which the cap may have dropped.
    if (newest > 0) {
      ASSERT_LE(first, std::max<int64_t>(oldest, last - HistoryKeptLines + 1))
          << "lost lines after kill " << kill_number;
    }
    oldest = first;
    newest = last;
  }
  EXPECT_GT(newest, static_cast<int64_t>(HistoryMaxLines)) << "the cap was never passed";
}

TEST_F(HistoryTest, TheNotificationSwitchLivesInStateJson) {
  const struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    bool read;
    bool notify;
  } cases[] = {
      {"no file: off", nullptr, false, false},
      {"on", "{\"notify_on_song_change\": true}", true, true},
      {"off", "{\"notify_on_song_change\": false}", true, false},
      {"any case of the name", "{\"Notify_On_Song_Change\": true}", true, true},
      {"not a boolean", "{\"notify_on_song_change\": \"yes\"}", true, false},
      {"a number", "{\"notify_on_song_change\": 1}", true, false},
      {"garbage", "notify\0on", false, false},
      {"not an object", "[true]", true, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_);
    MakeFolder();
    if (c.content) {
      ASSERT_TRUE(WriteTestFile(folder_ + "state.json", c.content));
    }
    AppState.NotifyOnSongChange = !c.notify;
    EXPECT_EQ(LoadState(), c.read) << c.what;
    EXPECT_EQ(AppState.NotifyOnSongChange, c.notify) << c.what;
  }

  // Saved and read back after a restart; nothing but state.json is written.
  std::filesystem::remove_all(temp_.path() + "/state");
  AppState.NotifyOnSongChange = true;
  ASSERT_TRUE(SaveState());
  EXPECT_EQ(FolderListing(folder_), "state.json\n");
  EXPECT_EQ(nlohmann::json::parse(*ReadTestFile(folder_ + "state.json")),
            nlohmann::json({{"notify_on_song_change", true}}));
  AppState = StateData();
  EXPECT_TRUE(LoadState());
  EXPECT_TRUE(AppState.NotifyOnSongChange);
  AppState.NotifyOnSongChange = false;
  ASSERT_TRUE(SaveState());
  AppState.NotifyOnSongChange = true;
  EXPECT_TRUE(LoadState());
  EXPECT_FALSE(AppState.NotifyOnSongChange);
}

// Saving the state that the file holds already writes nothing (the same file stays, not a new
// one put in its place); other state, or other bytes for the same state, replace it.
TEST_F(HistoryTest, TheSameStateIsNotWrittenAgain) {
  const std::string file = folder_ + "state.json";
  auto inode = [&] {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  AppState.NotifyOnSongChange = true;
  ASSERT_TRUE(SaveState());
  const ino_t first = inode();
  ASSERT_NE(first, ino_t{0});
  ASSERT_TRUE(SaveState());
  EXPECT_EQ(inode(), first) << "the same bytes: the file is left as it is";

  AppState.NotifyOnSongChange = false;
  ASSERT_TRUE(SaveState());
  const ino_t second = inode();
  EXPECT_NE(second, first) << "a new state replaces the file";
  EXPECT_EQ(nlohmann::json::parse(*ReadTestFile(file)),
            nlohmann::json({{"notify_on_song_change", false}}));

  // The same state written by hand in other bytes: saving puts the program's own bytes there.
  ASSERT_TRUE(WriteTestFile(file, "{\"notify_on_song_change\":false}"));
  ASSERT_TRUE(SaveState());
  EXPECT_EQ(*ReadTestFile(file), "{\n  \"notify_on_song_change\": false\n}\n");
}

}  // namespace history_test

namespace history_test {

TEST(HistoryTexts, CopyTextIsArtistDashTitle) {
  const struct Case {
    std::string artist, title, copy;
  } cases[] = {
      {"Aurora", "Lux", "Aurora \xE2\x80\x93 Lux"},
      {"Röyksopp & Robyn", "Do It Again", "Röyksopp & Robyn \xE2\x80\x93 Do It Again"},
      {"Two\nlines", "Tab\there", "Two lines \xE2\x80\x93 Tab here"},
      {"", "Lux", "Lux"},
      {"Aurora", "", "Aurora"},
      {"  ", "Lux", "Lux"},
      {"Aurora", "\n", "Aurora"},
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SongCopyText(c.artist, c.title), c.copy) << c.copy;
}

TEST(HistoryTexts, ARowShowsWhenTheListenerHeardTheSongStartInLocalTime) {
  constexpr int64_t Summer = 1751371200;  // 2025-07-01 12:00:00 UTC
  const auto song = [](int64_t start, const char* artist, const char* title) {
    return PlayedSong{start, artist, title, "Album"};
  };
  const struct Case {
    const char* zone;
    PlayedSong song;
    int64_t delay;
    std::string row;
  } cases[] = {
      {"UTC0", song(Base, "Aurora", "Lux"), 42, "01:00  Aurora \xE2\x80\x93 Lux"},
      {"UTC0", song(Base + 18, "Aurora", "Lux"), 42, "01:01  Aurora \xE2\x80\x93 Lux"},
      {"UTC0", song(Base + 17, "Aurora", "Lux"), 42, "01:00  Aurora \xE2\x80\x93 Lux"},
      {"UTC0", song(Base, "Aurora", "Lux"), 0, "01:00  Aurora \xE2\x80\x93 Lux"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", song(Base, "Aurora", "Lux"), 42,
       "02:00  Aurora \xE2\x80\x93 Lux"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", song(Summer, "Aurora", "Lux"), 42,
       "14:00  Aurora \xE2\x80\x93 Lux"},
      {"EST5EDT,M3.2.0,M11.1.0", song(Base, "Aurora", "Lux"), 42, "20:00  Aurora \xE2\x80\x93 Lux"},
      {"UTC0", song(Base + 22 * 3600 + 59 * 60 + 30, "Aurora", "Lux"), 42,
       "00:00  Aurora \xE2\x80\x93 Lux"},
      {"UTC0", song(-1, "Aurora", "Lux"), 42, "--:--  Aurora \xE2\x80\x93 Lux"},
      {"UTC0", song(Base, "", "Lux"), 42, "01:00  Lux"},
  };
  for (const Case& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(RecentSongRow(c.song, c.delay), c.row) << c.zone << " " << c.song.StartedAt;
  }
}

}  // namespace history_test
