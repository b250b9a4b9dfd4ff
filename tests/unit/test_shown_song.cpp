// What the window shows of a song: the values made once a tick for everyone who shows or tells
// of it, and whether they name a song.
#include <gtest/gtest.h>

#include <string>

#include "station/shown_song.h"

namespace {

// Only the three texts are set; whatever else the record holds keeps its default, so the expected
// values below rest on these texts alone.
LFM::api_current_song Song(const std::string& artist, const std::string& title,
                           const std::string& album) {
  LFM::api_current_song song;
  song.artist.name = artist;
  song.title = title;
  song.album = album;
  return song;
}

// Each line break or tab character becomes one blank, with no trimming or merging: "T\r\n" comes
// out as "T" and two blanks. Only all three placeholders together, matched exactly, make `known`
// false, so "Artistenname" with a trailing blank or three empty texts still count as a song.
TEST(ShownSong, OneLineValuesAndWhetherTheyNameASong) {
  const struct Case {
    const char* what;
    LFM::api_current_song song;
    ShownSong shown;
  } cases[] = {
      {"a song",
       Song("Aurora", "Runaway", "All My Demons"),
       {"Aurora", "Runaway", "All My Demons", true}},
      {"line breaks and tabs become blanks",
       Song("A\nB", "T\r\n", "x\ty"),
       {"A B", "T  ", "x y", true}},
      {"the placeholders are no song",
       Song("Artistenname", "Titelname", "Albumname"),
       {"Artistenname", "Titelname", "Albumname", false}},
      {"one placeholder among real values is a song",
       Song("Artistenname", "Lux", "Albumname"),
       {"Artistenname", "Lux", "Albumname", true}},
      {"a line break does not hide the placeholders",
       Song("Artistenname\n", "Titelname", "Albumname"),
       {"Artistenname ", "Titelname", "Albumname", true}},
      {"an empty record", Song("", "", ""), {"", "", "", true}},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each wrong field, with `what`
  // naming its row.
  for (const Case& c : cases) {
    const ShownSong shown = SongAsShown(c.song);
    EXPECT_EQ(shown.artist, c.shown.artist) << c.what;
    EXPECT_EQ(shown.title, c.shown.title) << c.what;
    EXPECT_EQ(shown.album, c.shown.album) << c.what;
    EXPECT_EQ(shown.known, c.shown.known) << c.what;
  }
}

TEST(ShownSong, BeforeAnySongThePlaceholdersWhichNameNoSong) {
  const ShownSong none = NoSongShown();
  EXPECT_EQ(none.artist, "Artistenname");
  EXPECT_EQ(none.title, "Titelname");
  EXPECT_EQ(none.album, "Albumname");
  EXPECT_FALSE(none.known);
  EXPECT_TRUE(ArePlaceholders(none.artist, none.title, none.album));
  // Two matching texts are not enough: an empty album in place of "Albumname" makes the answer
  // false.
  EXPECT_FALSE(ArePlaceholders(none.artist, none.title, ""));
}

}  // namespace
