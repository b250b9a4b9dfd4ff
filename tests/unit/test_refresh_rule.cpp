// The rules of time shared by the song tracker and the countdown, as pure functions.
#include <gtest/gtest.h>

#include <string>

#include "../support/song_records.h"
#include "station/refresh_rule.h"

namespace {

// Checks the time rules as plain functions of a song record, a given clock value and the delay,
// without reading a real clock. SongIsDue tells whether the station should be asked again, and
// SecondsLeft gives the countdown, negative when none is shown. SameSong and HasName decide what
// counts as another song and what counts as a song at all. The fixed moment T matches the text
// times read as UTC.
constexpr int64_t T = 1709210096;  // 2024-02-29 12:34:56
constexpr int64_t Day = 24 * 60 * 60;
constexpr int64_t Week = 7 * Day;
constexpr int64_t Delay = 42;

TEST(RefreshRule, WhenASongIsDueAndWhatTheCountdownShows) {
  const std::string start = "2024-02-29 12:30:00";  // T - 296
  const std::string end = "2024-02-29 12:34:56";    // T
  const std::string far = "9999-12-31 23:59:59";
  const std::string day_ahead = "2024-03-01 12:34:56";          // T + Day
  const std::string day_and_a_second = "2024-03-01 12:34:57";   // T + Day + 1
  const std::string week_ahead = "2024-03-07 12:34:56";         // T + Week
  const std::string week_and_a_second = "2024-03-07 12:34:57";  // T + Week + 1
  // A clock value of -1 means the time is unknown, and an asked_at of -1 means no request was made
  // yet. With the clock unknown nothing is due and nothing is drawn.
  const struct Case {
    const char* what;
    std::string started_at, ends_at;
    int64_t now;
    int64_t asked_at;
    bool due;
    // The count runs to the end plus the delay: at T + 41 a song ending at T has 42 - 41 = 1
    // second left, and at T + 42 it has 0 and is due.
    int64_t seconds_left;  // -1: nothing drawn
  } cases[] = {
      {"playing", start, end, T + 41, T - 296, false, 1},
      {"over: the end plus the delay", start, end, T + 42, T - 296, true, 0},
      {"long over", start, end, T + 100, T + 99, true, -1},
      {"clock unread", start, end, -1, -1, false, -1},
      {"clock unread, nothing stored", "", "", -1, -1, false, -1},
      {"nothing stored yet", "", "", T, -1, true, -1},
      {"unreadable end: the start plus the delay holds it", start, "soon", T - 296 + 42, -1, false,
       -1},
      {"unreadable end: then due", start, "soon", T - 296 + 43, -1, true, -1},
      {"an hour left", start, "2024-02-29 13:34:56", T, T - 296, false, 3600 + 42},
      {"exactly a day ahead: counted down", start, day_ahead, T, T, false, Day + 42},
      {"a day and a second ahead: counted down", start, day_and_a_second, T, T, false,
       Day + 1 + 42},
      {"25 hours ahead: counted down", start, "2024-03-01 13:34:56", T, T, false, 25 * 3600 + 42},
      {"a week ahead: counted down", start, week_ahead, T, T, false, Week + 42},
      {"a week and a second ahead: checked once a minute", start, week_and_a_second, T, T - 59,
       false, -1},
      {"a week and a second ahead, asked a minute ago", start, week_and_a_second, T, T - 60, true,
       -1},
      {"far ahead, asked just now", start, far, T, T, false, -1},
      {"far ahead, asked 59 s ago", start, far, T, T - 59, false, -1},
      {"far ahead, asked a minute ago", start, far, T, T - 60, true, -1},
      {"far ahead, never asked", start, far, T, -1, true, -1},
      {"far ahead, the clock went back", start, far, T, T + 5, true, -1},
      {"far ahead, start far ahead too", far, far, T, T - 60, true, -1},
      {"far ahead, clock unread", start, far, -1, T - 3600, false, -1},
      // A record without artist, title and album (a break) keeps the rule, shows no countdown.
      {"no name, with times", start, "2024-02-29 12:37:00", T, -1, false, -1},
      {"no name, its end reached", start, end, T + 42, T - 296, true, -1},
  };
  // An end more than a week ahead is not believed. Such a song shows no countdown and is due once
  // 60 seconds have passed since the last request, or at once if that request lies in the future
  // because the clock was set back.
  for (const Case& c : cases) {
    LFM::api_current_song song = TimedSong(c.started_at, c.ends_at);
    // The row's description selects this step, so a row for a nameless record has to begin with
    // these words.
    if (std::string(c.what).starts_with("no name")) song.title.clear();
    EXPECT_EQ(SongIsDue(song, c.now, Delay, c.asked_at), c.due) << c.what;
    const int64_t left = SecondsLeft(song, c.now, Delay);
    // The exact negative number does not matter, since any value below zero means no countdown.
    if (c.seconds_left < 0) {
      EXPECT_LT(left, 0) << c.what;
    } else {
      EXPECT_EQ(left, c.seconds_left) << c.what;
    }
  }
}

TEST(RefreshRule, OnlyArtistAlbumAndTitleMakeAnotherSong) {
  LFM::api_current_song a;
  a.artist.name = "Hedda";
  a.album = "Nordlicht";
  a.title = "Lux";
  a.started_at = "2024-02-29 12:30:00";
  const struct {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(LFM::api_current_song&);
    bool same;
  } cases[] = {
      {"unchanged", [](LFM::api_current_song&) {}, true},
      {"new times", [](LFM::api_current_song& s) { s.started_at = s.ends_at = "later"; }, true},
      {"other id and genre",
       [](LFM::api_current_song& s) {
         s.id = 5;
         s.genre = "Pop";
       },
       true},
      {"artist in other letter case", [](LFM::api_current_song& s) { s.artist.name = "HEDDA"; },
       false},
      {"other album", [](LFM::api_current_song& s) { s.album = ""; }, false},
      {"title with a blank", [](LFM::api_current_song& s) { s.title = "Lux "; }, false},
  };
  for (const auto& c : cases) {
    // Starts again from the unchanged song, so that each row tests its own change alone.
    LFM::api_current_song b = a;
    c.change(b);
    EXPECT_EQ(SameSong(a, b), c.same) << c.what;
    // Asked in both directions, because the answer must not depend on which song comes first.
    EXPECT_EQ(SameSong(b, a), c.same) << c.what;
  }
}

// The first answer a break: no name, valid times. It is no song the start-up record (just as
// nameless) could share its times with: the panel keeps its placeholders and shows no countdown.
TEST(RefreshRule, AnEmptyFirstAnswerWithTimesIsNoSongToCountDown) {
  const LFM::api_current_song start_up;
  const LFM::api_current_song first = TimedSong("2024-02-29 12:30:00", "2024-02-29 12:40:00");
  LFM::api_current_song nameless = first;
  // TimedSong gives the record a title but no artist or album, so clearing the title leaves it
  // nameless while its times stay valid.
  nameless.title.clear();
  EXPECT_FALSE(HasName(start_up));
  EXPECT_FALSE(HasName(nameless));
  EXPECT_TRUE(HasName(first));
  EXPECT_FALSE(SameSong(nameless, start_up));
  // A nameless record does not even equal itself, so two empty answers are not taken for one
  // continuing song.
  EXPECT_FALSE(SameSong(start_up, start_up));
  EXPECT_LT(SecondsLeft(nameless, T, Delay), 0) << "no countdown beside the placeholders";
  // From 12:34:56 to 12:40:00 is 304 seconds, and the delay of 42 makes it 346.
  EXPECT_EQ(SecondsLeft(first, T, Delay), 304 + Delay);
}

}  // namespace
