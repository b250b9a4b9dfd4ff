// The songs of the history as the CSV file the listener takes along: the quoting of RFC 4180, the
// moment heard in local time with its offset, the liked marks, and the file's writing, which
// leaves nothing behind when the folder cannot take it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/in_child.h"
#include "../support/song_files.h"
#include "../support/temp_folder.h"
#include "base/csv.h"
#include "base/files.h"
#include "base/text.h"
#include "store/history.h"
#include "store/likes.h"
#include "store/song_export.h"

// Named, not anonymous: the unit tests are built as unity units, where file-scope names meet.
namespace song_export_test {

TEST(Csv, FieldsAreQuotedWhereTheyMustBe) {
  const struct Case {
    std::string text, field;
  } cases[] = {
      {"Lux", "Lux"},
      {"", ""},
      {"Röyksopp & Robyn", "Röyksopp & Robyn"},
      {" blanks stay ", " blanks stay "},
      {"Hello, Goodbye", "\"Hello, Goodbye\""},
      {"Say \"Yes\"", "\"Say \"\"Yes\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"both\r\nends", "\"both\r\nends\""},
      {"'single' quotes; semicolons", "'single' quotes; semicolons"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
  EXPECT_EQ(CsvRecord({"a", "b,c", "", "d\"e"}), "a,\"b,c\",,\"d\"\"e\"\r\n");
  EXPECT_EQ(CsvRecord({""}), "\r\n");
}

TEST(LocalIsoTime, TheMomentInLocalTimeWithItsOffset) {
  constexpr int64_t Winter = 1799088127;         // 2027-01-04 18:42:07 UTC
  constexpr int64_t Summer = 1814443200;         // 2027-07-01 12:00:00 UTC
  constexpr int64_t SpringForward = 1806195600;  // 2027-03-28 01:00:00 UTC: CET becomes CEST
  const struct Case {
    const char* zone;
    int64_t moment;
    std::string text;
  } cases[] = {
      {"Europe/Stockholm", Winter, "2027-01-04T19:42:07+01:00"},
      {"Europe/Stockholm", Summer, "2027-07-01T14:00:00+02:00"},
      {"Europe/Stockholm", SpringForward - 1, "2027-03-28T01:59:59+01:00"},
      {"Europe/Stockholm", SpringForward, "2027-03-28T03:00:00+02:00"},
      {"UTC", Winter, "2027-01-04T18:42:07+00:00"},
      {"UTC0", Summer, "2027-07-01T12:00:00+00:00"},
      {"America/New_York", Winter, "2027-01-04T13:42:07-05:00"},
      {"Asia/Kolkata", Winter, "2027-01-05T00:12:07+05:30"},
      {"Asia/Kathmandu", Winter, "2027-01-05T00:27:07+05:45"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Summer, "2027-07-01T14:00:00+02:00"},
      {"<-0330>3:30", Winter, "2027-01-04T15:12:07-03:30"},
      // An offset of seconds the form cannot write: the moment in UTC.
      {"<+001215>-0:12:15", Winter, "2027-01-04T18:42:07Z"},
      {"UTC", 0, "1970-01-01T00:00:00+00:00"},
      {"UTC", 253402300799, "9999-12-31T23:59:59+00:00"},
      {"UTC", 253402300800, ""},
  };
  for (const Case& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(LocalIsoTime(c.moment), c.text) << c.zone << " " << c.moment;
  }
}

class SongExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    saved_history_ = History;
    saved_likes_ = Likes;
    History = HistoryData();
    LoadLikes(temp_.path() + "/state/");
  }
  void TearDown() override {
    History = saved_history_;
    Likes = saved_likes_;
  }

  TempFolder temp_;
  ScopedZone zone_{"Europe/Stockholm"};
  HistoryData saved_history_;
  LikesData saved_likes_;
};

TEST_F(SongExportTest, EverySongOldestFirstWithTheLikedOnesMarked) {
  constexpr int64_t Start = 1799088085;  // 2027-01-04 18:41:25 UTC, heard 42 s later
  History.Songs = {
      {Start, "Aurora", "Lux", "Infections"},
      {Start + 200, "Röyksopp & Robyn", "Do It Again", "Do It Again"},
      {Start + 400, "The Beatles", "Hello, Goodbye", "Magical \"Mystery\" Tour"},
      {-1, "Aurora", "Lux", "Infections"},
      {1814443158, "Summer", "Song", ""},  // 2027-07-01 12:00:00 UTC heard
  };
  ASSERT_TRUE(Like({"Aurora", "Lux", "Infections", Start}));
  ASSERT_TRUE(Like({"The Beatles", "Hello, Goodbye", "Magical \"Mystery\" Tour", Start}));
  ASSERT_TRUE(Like({"Röyksopp & Robyn", "Do It Again", "Another album", Start}));
  const std::string expected =
      "heard_at,artist,title,album,liked\r\n"
      "2027-01-04T19:42:07+01:00,Aurora,Lux,Infections,1\r\n"
      "2027-01-04T19:45:27+01:00,Röyksopp & Robyn,Do It Again,Do It Again,0\r\n"
      "2027-01-04T19:48:47+01:00,The Beatles,\"Hello, Goodbye\",\"Magical \"\"Mystery\"\" "
      "Tour\",1\r\n"
      ",Aurora,Lux,Infections,1\r\n"
      "2027-07-01T14:00:00+02:00,Summer,Song,,0\r\n";
  EXPECT_EQ(SongsCsv(History.Songs, 42), expected);
  EXPECT_EQ(SongsCsv({}, 42), "heard_at,artist,title,album,liked\r\n");

  // The history's songs written to the file. A line break (the history keeps none: it has made
  // every text one line) would be quoted.
  const std::string path = temp_.path() + "/" + SongsExportName;
  History.Songs = {{Start, "Two\nlines", "Title\r", ""}};
  ASSERT_TRUE(ExportSongs(path, 42));
  EXPECT_EQ(ReadTestFile(path),
            "heard_at,artist,title,album,liked\r\n"
            "2027-01-04T19:42:07+01:00,\"Two\nlines\",\"Title\r\",,0\r\n");
}

TEST_F(SongExportTest, TheFileIsReplacedWholeOrNotAtAll) {
  const std::string folder = temp_.path() + "/exports";
  ASSERT_TRUE(CreateFolderPath(folder, 0755));
  const std::string path = folder + "/" + SongsExportName;
  History.Songs = {{1799088085, "Aurora", "Lux", "Infections"}};
  const std::string text = SongsCsv(History.Songs, 42);

  // Written, then written again over the old file; readable as the user's files are.
  ASSERT_TRUE(WriteTestFile(path, "an older export"));
  ASSERT_TRUE(ExportSongs(path, 42));
  EXPECT_EQ(ReadTestFile(path), text);
  EXPECT_EQ(FolderListing(folder), std::string(SongsExportName) + "\n");
  const mode_t mask = umask(022);
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  // Temporary-looking files of the user's are the user's: an export leaves them alone.
  ASSERT_TRUE(WriteTestFile(path + ".backup", "keep"));
  std::filesystem::last_write_time(
      path + ".backup", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(ExportSongs(path, 42));
  EXPECT_EQ(ReadTestFile(path + ".backup"), "keep");
  std::filesystem::remove(path + ".backup");

  // A folder in the file's place, a missing folder: nothing written, nothing left.
  const std::string taken = folder + "/taken.csv";
  ASSERT_TRUE(CreateFolderPath(taken, -1));
  EXPECT_FALSE(ExportSongs(taken, 42));
  EXPECT_EQ(FolderListing(folder), std::string(SongsExportName) + "\ntaken.csv\n");
  EXPECT_FALSE(ExportSongs(folder + "/missing/" + SongsExportName, 42));

  // A folder the user may not write: the old file stays, and nothing is left beside it. Root may
  // write anything: the child takes an ordinary user's rights.
  ASSERT_TRUE(WriteTestFile(path, "an older export"));
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
  const std::string result = InChild([&] {
    if (!BecomeOrdinaryUser()) return std::string("no user");
    if (ExportSongs(path, 42)) return std::string("written into a folder it may not write");
    return std::string();
  });
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(result, "");
  EXPECT_EQ(ReadTestFile(path), "an older export");
  EXPECT_EQ(FolderListing(folder), std::string(SongsExportName) + "\ntaken.csv\n");
}

}  // namespace song_export_test
