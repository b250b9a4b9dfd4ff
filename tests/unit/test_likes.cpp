// The songs the listener liked, across runs: what a line holds, which songs are one like, damaged
// files, something else in the file's place, a lost permission, kills while the program writes and
// two players writing at once. No damage may cost more than the bad lines themselves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
#include "store/likes.h"

// Named, not anonymous: the unit tests are built as unity units, where file-scope names meet.
namespace likes_test {

using namespace std::string_literals;

constexpr int64_t Base = 1799260885;  // 2027-01-06 18:41:25 UTC

// Song n, liked n minutes after Base.
LikedSong Song(int64_t n) {
  const std::string k = std::to_string(n);
  return {"Artist " + k, "Title " + k, "Album " + k, Base + n * 60};
}

// The line the file holds for Song(n).
std::string Line(int64_t n) {
  return SongFileLine("liked_at", Song(n).LikedAt, n);
}

std::string Lines(int64_t from, int64_t to) {
  return SongFileLines(Line, from, to);
}

// In a child, with an ordinary user's rights.
std::string AsOrdinaryUser(const std::function<std::string()>& body) {
  return InChild([&] { return BecomeOrdinaryUser() ? body() : std::string("no user"); }, 60);
}

class LikesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path() + "/state/qmr/Ormelund-Radio/";
    saved_ = Likes;
    Likes = LikesData();
  }
  void TearDown() override { Likes = saved_; }
  std::string File() const { return folder_ + "likes.jsonl"; }
  void MakeFolder() { std::filesystem::create_directories(folder_); }
  // A new run of the program: the list as the file gives it.
  size_t Reload() { return LoadLikes(folder_); }

  TempFolder temp_;
  std::string folder_;
  LikesData saved_;
};

TEST_F(LikesTest, EachLikeIsOneLineReadBackNewestFirstAfterARestart) {
  EXPECT_EQ(Reload(), 0u);
  EXPECT_EQ(FolderListing(temp_.path()), "") << "loading makes nothing";
  for (int64_t n = 1; n <= 3; ++n) EXPECT_TRUE(Like(Song(n)));
  EXPECT_EQ(ReadTestFile(File()), Lines(1, 3)) << "the folders are made for the first like";
  EXPECT_EQ(Titles(LikedSongs()), TitlesDown(3, 1));
  EXPECT_EQ(Reload(), 3u);
  EXPECT_EQ(Titles(LikedSongs()), TitlesDown(3, 1));
  EXPECT_EQ(LikedSongs()[0].LikedAt, Song(3).LikedAt);
  EXPECT_EQ(LikedSongs()[0].Album, "Album 3");

  // Texts that need escaping or mending, and an unknown time; the song is found by its texts as
  // the service gives them.
  const LikedSong odd = {"Quote \" and \\ back", "Two\nlines\tand\x01",
                         "Bad \xff"
                         " byte",
                         -1};
  EXPECT_TRUE(Like(odd));
  const std::string odd_line =
      "{\"liked_at\":null,\"artist\":\"Quote \\\" and \\\\ back\",\"title\":\"Two lines and \","
      "\"album\":\"Bad \xEF\xBF\xBD byte\"}\n";
  EXPECT_EQ(ReadTestFile(File()), Lines(1, 3) + odd_line);
  EXPECT_EQ(Reload(), 4u);
  EXPECT_TRUE(IsLiked(odd));
  EXPECT_TRUE(IsLiked({"Quote \" and \\ back", "Two lines and ", "Bad \xEF\xBF\xBD byte"}));
  EXPECT_EQ(LikedSongs()[0].LikedAt, -1);

  // Unliking rewrites the file without the song; after a restart it is not liked.
  EXPECT_TRUE(Unlike(Song(2)));
  EXPECT_FALSE(IsLiked(Song(2)));
  EXPECT_EQ(ReadTestFile(File()), Line(1) + Line(3) + odd_line);
  EXPECT_EQ(Reload(), 3u);
  EXPECT_EQ(Titles(LikedSongs()),
            (std::vector<std::string>{"Two lines and ", "Title 3", "Title 1"}));
  EXPECT_EQ(FolderListing(folder_), "likes.jsonl\nlikes.jsonl.lock\n");
}

TEST_F(LikesTest, ALikeIsTheArtistTitleAndAlbum) {
  const auto song = [](const char* artist, const char* title, const char* album, int64_t at) {
    return LikedSong{artist, title, album, at};
  };
  const struct Case {
    const char* what;
    LikedSong song;
    bool liked;    // what Like returns
    size_t count;  // liked songs afterwards
  } cases[] = {
      {"a song", song("Aurora", "Lux", "Infections", Base), true, 1},
      {"the same song heard again on another day",
       song("Aurora", "Lux", "Infections", Base + 86400), true, 1},
      {"a line end in the album: another text, a blank in its place",
       song("Aurora", "Lux", "Infections\n", Base), true, 2},
      {"the same artist and title on another album", song("Aurora", "Lux", "Live", Base), true, 3},
      {"the same song without an album", song("Aurora", "Lux", "", Base), true, 4},
      {"another case is another song", song("aurora", "Lux", "Infections", Base), true, 5},
      {"a title alone", song("", "Lux", "", Base), true, 6},
      {"an artist alone", song("Aurora", "", "", Base), true, 7},
      {"no song: nothing but an album", song("", "", "Infections", Base), false, 7},
      {"no song: blanks", song(" ", "  ", "", Base), false, 7},
      {"no song: control characters only", song("\n", "\t", "", Base), false, 7},
      {"no song: the panel's placeholders", song("Artistenname", "Titelname", "Albumname", Base),
       false, 7},
  };
  EXPECT_EQ(Reload(), 0u);
  for (const Case& c : cases) {
    EXPECT_EQ(Like(c.song), c.liked) << c.what;
    EXPECT_EQ(Likes.Songs.size(), c.count) << c.what;
    EXPECT_EQ(IsLiked(c.song), c.liked) << c.what;
  }
  // The second hearing changed nothing: the like keeps its first time and place.
  EXPECT_EQ(LikedSongs().back().LikedAt, Base);
  EXPECT_EQ(FileLines(*ReadTestFile(File())).size(), 7u);
  EXPECT_EQ(Reload(), 7u);
  EXPECT_TRUE(IsLiked(song("Aurora", "Lux", "Infections ", -1)));
  EXPECT_FALSE(IsLiked(song("Aurora", "Lux", "Infections  ", -1)));
  // Unliking a song that is not liked is no change.
  const std::optional<std::string> before = ReadTestFile(File());
  EXPECT_TRUE(Unlike(song("Björk", "Jóga", "Homogenic", -1)));
  EXPECT_EQ(ReadTestFile(File()), before);
}

TEST_F(LikesTest, ADamagedFileCostsOnlyItsBadLines) {
  using namespace std::string_literals;
  std::mt19937 random(43);
  std::vector<DamagedSongFile> cases = DamagedSongFiles(Line, "liked_at", &random);
  const std::vector<DamagedSongFile> more = {
      {"a song liked twice counts where it was liked last", [] { return Lines(1, 3) + Line(1); },
       std::vector<std::string>{"Title 1", "Title 3", "Title 2"}},
      {"lines in other spellings",
       [] {
         return "{\"artist\":\"Artist 1\",\"title\":\"Title 1\"}\n"s +
                " { \"TITLE\" : \"Title 2\" , \"liked_at\" : null }\r\n" +
                "{\"liked_at\":\"2027-01-06T18:41:25Z\",\"album\":\"\\u00e9\",\"title\":\"Title "
                "3\"}\n";
       },
       TitlesDown(3, 1)},
      {"50 MiB of likes: the newest are read, each once",
       [] { return FiftyMiBOfSongs(Line, 1, 1000); }, TitlesDown(1000, 1)},
      {"more songs than a list holds: the newest", [] { return Lines(1, LikesMaxSongs + 500); },
       TitlesDown(LikesMaxSongs + 500, 501)},
      {"a line longer than any the program writes",
       [] { return Line(1) + "{\"title\":\"" + std::string(LikesMaxLineBytes, 'z') + "\"}\n"; },
       TitlesDown(1, 1)},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  for (const DamagedSongFile& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    MakeFolder();
    if (c.content) {
      ASSERT_TRUE(WriteTestFile(File(), c.content()));
    }
    EXPECT_EQ(Reload(), c.loaded.size());
    ASSERT_EQ(Titles(LikedSongs()), c.loaded);

    // New likes are written all the same (but for a full list, where an unlike makes room), and
    // the file then reads as what was loaded and them, and is no bigger than its reader reads.
    std::vector<std::string> expected = c.loaded;
    if (expected.size() == LikesMaxSongs) {
      EXPECT_FALSE(Like(Song(20001))) << "a full list";
      for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(Unlike(LikedSongs().back()));
        expected.pop_back();
      }
    }
    ASSERT_TRUE(Like(Song(20001)));
    expected.insert(expected.begin(), "Title 20001");
    ASSERT_TRUE(Like(Song(20002)));
    expected.insert(expected.begin(), "Title 20002");
    Reload();
    EXPECT_EQ(Titles(LikedSongs()), expected);
    const std::string text = *ReadTestFile(File());
    EXPECT_LE(text.size(), LikesReadBytes) << "a file grown by damage is not rewritten";
    EXPECT_TRUE(text.ends_with(Line(20002)))
        << text.substr(text.size() - std::min<size_t>(300, text.size()));
  }
}

// A file with more damaged lines than LikesSlackLines is rewritten at the next change; fewer
// stay until then (an append keeps every line that was there).
TEST_F(LikesTest, DamageBeyondTheSlackIsRewrittenAtTheNextChange) {
  for (const size_t bad : {LikesSlackLines, LikesSlackLines + 1}) {
    SCOPED_TRACE(bad);
    std::filesystem::remove_all(folder_);
    MakeFolder();
    std::string text = Lines(1, 3);
    for (size_t k = 0; k < bad; ++k) text += "bad line\n";
    ASSERT_TRUE(WriteTestFile(File(), text));
    EXPECT_EQ(Reload(), 3u);
    ASSERT_TRUE(Like(Song(4)));
    EXPECT_EQ(ReadTestFile(File()), bad > LikesSlackLines ? Lines(1, 4) : text + Line(4));
  }
}

TEST_F(LikesTest, SomethingElseInPlaceOfTheFileIsMovedAsideAndNeverWaitedFor) {
  const std::string aside = File() + ".unreadable";
  MakeFolder();
  ASSERT_EQ(mkdir(File().c_str(), 0700), 0);
  ASSERT_TRUE(WriteTestFile(File() + "/inside", Line(1)));
  EXPECT_EQ(Reload(), 0u);
  EXPECT_TRUE(Like(Song(2)));
  EXPECT_EQ(ReadTestFile(aside + "/inside"), Line(1)) << "the folder and its content stay";
  EXPECT_EQ(ReadTestFile(File()), Line(2));

  // Something of that name aside already: nothing is moved over it, nothing written.
  std::filesystem::remove(File());
  ASSERT_EQ(mkdir(File().c_str(), 0700), 0);
  EXPECT_EQ(Reload(), 0u);
  EXPECT_FALSE(Like(Song(3)));
  EXPECT_FALSE(IsLiked(Song(3)));
  EXPECT_EQ(ReadTestFile(aside + "/inside"), Line(1));
  EXPECT_TRUE(std::filesystem::is_directory(File()));

  std::filesystem::remove_all(File());
  std::filesystem::remove_all(aside);
  ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
  EXPECT_EQ(InChild(
                [&] {
                  if (LoadLikes(folder_) != 0) return std::string("a pipe gave likes");
                  if (!Like(Song(4))) return std::string("no like written in the pipe's place");
                  return std::string();
                },
                60),
            "");
  ASSERT_TRUE(std::filesystem::is_regular_file(File()));
  EXPECT_EQ(ReadTestFile(File()), Line(4));
  EXPECT_TRUE(std::filesystem::is_fifo(aside));
}

// A file the program may not read is moved aside at the next change, never lost; one it may read
// but not write is replaced with the same likes and the new one; in a folder it may not write,
// a change fails and changes nothing.
TEST_F(LikesTest, WithoutPermissionNothingIsLost) {
  const struct Case {
    const char* what;
    mode_t file_mode, folder_mode;
    size_t loaded;
    bool liked;
    std::string file_after;
    std::optional<std::string> aside;
  } cases[] = {
      {"a file it may not read", 0, 0755, 0, true, Line(4), Lines(1, 3)},
      {"a file it may read, not write", 0444, 0755, 3, true, Lines(1, 4), std::nullopt},
      {"a folder it may not write", 0644, 0555, 3, false, Lines(1, 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTempFolder(temp_.path() + "/state");
    MakeFolder();
    ASSERT_TRUE(WriteTestFile(File(), Lines(1, 3)));
    if (geteuid() == 0) {
      ASSERT_EQ(chown(File().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(File().c_str(), c.file_mode), 0);
    ASSERT_NO_FATAL_FAILURE(GiveToOrdinaryUser(folder_, temp_.path()));
    ASSERT_EQ(chmod(folder_.c_str(), c.folder_mode), 0);
    const std::string result = AsOrdinaryUser([&] {
      if (LoadLikes(folder_) != c.loaded)
        return std::string("loaded ") + std::to_string(Likes.Songs.size());
      if (Like(Song(4)) != c.liked) return std::string("the like's result");
      if (IsLiked(Song(4)) != c.liked) return std::string("the like in memory");
      if (LoadLikes(folder_) != (c.liked ? (c.loaded + 1) : c.loaded))
        return std::string("the likes did not read back");
      return std::string();
    });
    EXPECT_EQ(result, "");
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    EXPECT_EQ(ReadTestFile(File()), c.file_after);
    EXPECT_EQ(ReadTestFile(File() + ".unreadable"), c.aside);
  }
}

// The program's change sequence for the kill and writer tests: op i likes or unlikes one of a few
// songs, by the list as it stands.
LikedSong OpSong(int64_t i) {
  return Song(1 + (i * 7) % 23);
}
bool OpLikes(int64_t i, const std::vector<std::string>& titles_newest_first) {
  const bool liked = std::find(titles_newest_first.begin(), titles_newest_first.end(),
                               OpSong(i).Title) != titles_newest_first.end();
  return !liked || i % 3 != 0;
}
// The list, newest first, after op i on `titles`.
std::vector<std::string> AfterOp(int64_t i, std::vector<std::string> titles) {
  const std::string title = OpSong(i).Title;
  const auto at = std::find(titles.begin(), titles.end(), title);
  if (OpLikes(i, titles)) {
    if (at == titles.end()) titles.insert(titles.begin(), title);
  } else {
    titles.erase(at);
  }
  return titles;
}

// A program killed at random moments while it likes and unlikes songs, again and again: after
// every kill the file reads as the list after the last change the program had finished, or after
// the one it was making; every line is a whole like but for a line cut at the file's end.
TEST_F(LikesTest, KillsWhileWritingNeverLoseAChangeMadeBefore) {
  constexpr int Kills = 60;
  MakeFolder();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int64_t next = 0;                 // the next op to make
  std::vector<std::string> titles;  // the list as the file holds it
  int cut = 0;                      // lines cut by kills, in the file now
  int64_t most_ops = 0;
  int interrupted = 0;
  size_t temporaries_before = 0;
  for (int kill_number = 0; kill_number < Kills; ++kill_number) {
    const ReportingChild child = StartReportingChild([&](int report) {
      alarm(30);  // should the test end before it kills
      LoadLikes(folder_);
      for (int64_t i = next;; ++i) {
        const bool done = OpLikes(i, Titles(LikedSongs())) ? Like(OpSong(i)) : Unlike(OpSong(i));
        if (!done || write(report, &i, sizeof i) != sizeof i) _exit(1);
      }
    });
    ASSERT_GE(child.pid, 0);
    // The kill falls after the first change, within the next few (a change that rewrites the file
    // waits for the disk, so their time differs from machine to machine).
    const auto started = std::chrono::steady_clock::now();
    int64_t done = next - 1;
    if (read(child.report, &done, sizeof done) != sizeof done) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, nullptr, 0);
      FAIL() << "child " << kill_number << " made no change";
    }
    const auto first = std::chrono::steady_clock::now() - started;
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(first) *
                                (random() % 5));
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << kill_number << " status " << status;
    for (int64_t i; read(child.report, &i, sizeof i) == sizeof i;) done = i;
    close(child.report);
    most_ops = std::max(most_ops, done - next + 1);

    // The list after the last op reported, or after the one under way.
    std::vector<std::string> finished = titles;
    for (int64_t i = next; i <= done; ++i) finished = AfterOp(i, finished);
    const std::vector<std::string> under_way = AfterOp(done + 1, finished);
    Reload();
    const std::vector<std::string> loaded = Titles(LikedSongs());
    ASSERT_TRUE(loaded == finished || loaded == under_way)
        << "kill " << kill_number << " after op " << done;
    titles = loaded;
    next = loaded == finished ? done + 1 : done + 2;

    const std::vector<std::string> lines = FileLines(ReadTestFile(File()).value_or(""));
    int bad = 0;
    for (const std::string& line : lines) bad += nlohmann::json::accept(line) ? 0 : 1;
    ASSERT_LE(bad, cut + 1) << "more cut lines than kills that could cut one, kill " << kill_number;
    // A kill inside a change leaves a cut line or a rewrite's temporary file (which the next
    // rewrite removes).
    size_t temporaries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      temporaries += entry.path().filename().string().size() == 18 ? 1 : 0;
    if (bad > cut || temporaries > temporaries_before) ++interrupted;
    temporaries_before = temporaries;
    cut = bad;
  }
  EXPECT_GE(next, Kills) << "a change in each run";
  std::printf("%d kills, %d of them inside a change; %lld changes, at most %lld in one run\n",
              Kills, interrupted, static_cast<long long>(next), static_cast<long long>(most_ops));
  // The test has power only when kills really cut changes short.
  EXPECT_GT(interrupted, Kills / 10);
}

// Players side by side, each liking and unliking songs of its own as fast as it can: none loses
// another's change, and every line is a whole like.
TEST_F(LikesTest, TwoPlayersAtOnceNeitherTearTheFileNorLoseTheOthersChanges) {
  constexpr int Players = 4;
  constexpr int SongsEach = 40;
  MakeFolder();
  int go[2], waits[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(waits), 0);
  std::vector<pid_t> players;
  for (int p = 0; p < Players; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      close(waits[0]);
      alarm(300);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(2);  // all start when the pipe closes
      LoadLikes(folder_);
      // A change that waited out the lock (another player's change took longer than a second on
      // a machine that busy) changed nothing, and is made again, as the listener would.
      int waited = 0;
      const auto change = [&](const std::function<bool()>& make) {
        for (int attempt = 0; attempt < 20; ++attempt, ++waited)
          if (make()) return true;
        return false;
      };
      for (int k = 0; k < SongsEach; ++k) {
        if (!change([&] { return Like(Song(p * 1000 + k)); })) _exit(3);
        // Every fifth song is unliked again, once the next is liked.
        if (k % 5 == 1 && !change([&] { return Unlike(Song(p * 1000 + k - 1)); })) _exit(4);
      }
      if (write(waits[1], &waited, sizeof waited) != sizeof waited) _exit(5);
      _exit(0);
    }
    players.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  close(waits[1]);
  for (const pid_t pid : players) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  int waited = 0;
  for (int w; read(waits[0], &w, sizeof w) == sizeof w;) waited += w;
  close(waits[0]);
  std::printf("%d players, %d changes each; %d waited out the lock and were made again\n", Players,
              SongsEach + SongsEach / 5, waited);
  std::vector<std::string> expected;
  for (int p = 0; p < Players; ++p)
    for (int k = 0; k < SongsEach; ++k)
      if (k % 5 != 0) expected.push_back("Title " + std::to_string(p * 1000 + k));
  Reload();
  std::vector<std::string> loaded = Titles(LikedSongs());
  std::sort(loaded.begin(), loaded.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(loaded, expected);
  for (const std::string& line : FileLines(*ReadTestFile(File())))
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
  // Each player's own likes are in the order it made them.
  for (int p = 0; p < Players; ++p) {
    std::vector<std::string> own;
    for (const std::string& title : Titles(LikedSongs()))
      if (std::stoi(title.substr(6)) / 1000 == p) own.push_back(title);
    EXPECT_TRUE(std::is_sorted(own.begin(), own.end(),
                               [](const auto& a, const auto& b) {
                                 return std::stoi(a.substr(6)) > std::stoi(b.substr(6));
                               }))
        << "player " << p;
  }
}

// A player stopped while it holds the lock cannot hang another: the change fails after a second's
// wait and changes nothing; once the lock is free, changes go through.
TEST_F(LikesTest, APlayerStuckInAChangeMakesAnotherWaitASecondAtMost) {
  MakeFolder();
  ASSERT_TRUE(WriteTestFile(File(), Line(1)));
  EXPECT_EQ(Reload(), 1u);
  const int lock = open((File() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  EXPECT_EQ(InChild(
                [] {
                  if (Like(Song(2))) return std::string("liked while another held the lock");
                  if (Unlike(Song(1))) return std::string("unliked while another held the lock");
                  if (IsLiked(Song(2)) || !IsLiked(Song(1))) return std::string("the list changed");
                  return std::string();
                },
                30),
            "");
  EXPECT_EQ(ReadTestFile(File()), Line(1));
  close(lock);
  EXPECT_TRUE(Like(Song(2)));
  EXPECT_EQ(ReadTestFile(File()), Lines(1, 2));
}

TEST(LikesText, ALineIsTheLikedSongInJson) {
  EXPECT_EQ(FormatLikeLine({"Aurora", "Lux", "Infections", Base}),
            "{\"liked_at\":\"2027-01-06T18:41:25Z\",\"artist\":\"Aurora\",\"title\":\"Lux\","
            "\"album\":\"Infections\"}\n");
  EXPECT_EQ(FormatLikeLine({"A \"B\" \\", "", "", -1}),
            "{\"liked_at\":null,\"artist\":\"A \\\"B\\\" \\\\\",\"title\":\"\",\"album\":\"\"}\n");
  // What the file gives is read as the file's lines are, without a file.
  LikesData read;
  const std::string text = Line(1) + "garbage\n" + Line(2) + Line(1);
  ReadLikesText(text, text.size(), &read);
  EXPECT_EQ(Titles(read.Songs), (std::vector<std::string>{"Title 2", "Title 1"}));
  EXPECT_EQ(read.LinesInFile, 4u);
  // The same bytes as the end of a longer file: the first line may be the end of another.
  ReadLikesText(text, text.size() + 1, &read);
  EXPECT_EQ(Titles(read.Songs), (std::vector<std::string>{"Title 2", "Title 1"}));
  EXPECT_EQ(read.LinesInFile, SIZE_MAX);
}

}  // namespace likes_test
