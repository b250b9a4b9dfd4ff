// The station service client against a real HTTPS server on loopback.
#include <gtest/gtest.h>

#include <string>

#include "../support/clients.h"
#include "../support/service_fixture.h"
#include "base/json.h"
#include "net/lfm_requests.h"
#include "station/lfm.h"

using namespace std::string_literals;

namespace {

// The tests hand the client only the station's name, so an answer set here is found only if the
// client builds this very path.
const std::string SongPath = "/station/ormelund-radio/current_song";

// Neither fixture adds anything to ServiceTest; they only group the tests by name.
class ClockTest : public ServiceTest {};
class SongTest : public ServiceTest {};

TEST_F(ClockTest, ReadsTheTimestampFromAnyAnswerBody) {
  struct Case {
    // A std::string and not a C string, because one body holds a zero byte in its middle that has
    // to reach the server's answer.
    std::string body;
    int status;
    // Seconds since 1970 with the text's zone offset left out of account: 01:00:00+01:00 gives
    // 3600, not 0. -1 stands for no clock.
    int64_t want;
  } cases[] = {
      {"\"1970-01-01 01:00:00+01:00\"", 200, 3600},
      {"1970-01-01 01:00:00", 200, 3600},
      {"\"2024-02-29 12:34:56\"\n", 200, 1709210096},
      {"\"1970\"-01-01 01:00:00", 200, 3600},      // every quote goes, wherever it stands
      {"1970-01-01 01:00:00\0 junk"s, 200, 3600},  // decoding stops at a zero byte
      {"\"1970-01-01 01:00:00\"", 503, -1},        // an error answer is no clock, whatever it holds
      {"\"1970-01-01T01:00:00\"", 200, -1},
      {"\"1970-02-29 00:00:00\"", 200, -1},
      {"\"1970-01-01\"", 200, -1},
      {"<html><body>Service unavailable</body></html>", 503, -1},
      {"", 200, -1},
  };
  for (const StationClient& client : StationClients) {
    SCOPED_TRACE(client.name);
    // The count checked after the table is per client; without the reset a second client would
    // start from the first one's requests.
    service->Reset();
    for (const Case& c : cases) {
      service->Set("/time", c.body, c.status);
      EXPECT_EQ(client.server_time(), c.want) << c.body;
    }
    // One request for each case: neither an error status nor an unreadable timestamp makes the
    // client ask again.
    EXPECT_EQ(service->Count("/time"), static_cast<int>(std::size(cases)));
    EXPECT_EQ(service->UserAgent("/time"), "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
  }
}

TEST_F(ClockTest, WorksOnTheLoopbackAddressToo) {
  // FetchServerTime takes its host and port from ApiHost, so this alone sends the request to the
  // numeric address. The date one day after the epoch gives 86400.
  ApiHost = "127.0.0.1:" + std::to_string(service->https_port);
  service->Set("/time", "\"1970-01-02 00:00:00\"");
  EXPECT_EQ(FetchServerTime(), 86400);
}

// The clock follows no redirect (and a redirect's own page is no answer); the song follows it.
TEST_F(ClockTest, DoesNotFollowRedirectsButTheSongDoes) {
  for (const StationClient& client : StationClients) {
    SCOPED_TRACE(client.name);
    service->Reset();
    // Both pages hold a readable time, so a mistake would show which one was read: 3600 for the
    // redirect's own body, 7200 for its target.
    service->Set("/time", "1970-01-01 01:00:00", 302, {{"location", service->Url("/other-time")}});
    service->Set("/other-time", "1970-01-01 02:00:00");
    EXPECT_EQ(client.server_time(), -1);
    EXPECT_EQ(service->Count("/time"), 1);
    EXPECT_EQ(service->Count("/other-time"), 0);

    // The redirect's body is a valid song too; only the title tells that the answer came from the
    // target.
    service->Set(SongPath, R"({"title": "Redirect page"})", 302,
                 {{"location", service->Url("/moved")}});
    service->Set("/moved", R"({"title": "Moved"})");
    LFM::api_current_song song;
    ASSERT_TRUE(client.current_song("ormelund-radio", &song));
    EXPECT_EQ(song.title, "Moved");
    EXPECT_EQ(service->Count("/moved"), 1);
  }
}

TEST_F(SongTest, AsksForTheStationsPathWithTheUserAgent) {
  service->Set(SongPath, "{}");
  LFM::api_current_song song;
  EXPECT_TRUE(FetchCurrentSong("ormelund-radio", &song));
  // A null record is refused before anything is sent, which is why the count below stays at one
  // after two calls.
  EXPECT_FALSE(FetchCurrentSong("ormelund-radio", nullptr));
  EXPECT_EQ(service->Count(SongPath), 1);
  EXPECT_EQ(service->UserAgent(SongPath), "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
}

TEST_F(SongTest, FillsTheRecordByTheFillingRules) {
  // Every call starts from this filled record. A success must replace it whole, so that fields the
  // answer lacks end up empty and not with the last song's values; a failure must leave it as it
  // was.
  const LFM::api_current_song old = OldSong();
  LFM::api_current_song full = SongRecord("Title \xC3\xA4", "Artist", "Album",
                                          "2024-02-29 12:31:21+01:00", "2024-02-29 12:34:56+01:00");
  full.id = 12345;
  full.releaseyear = 1984;
  full.created_at = "2024-02-29 12:00:00+01:00";
  full.artist = {"Artist", 77, "u", "lu", "i", "t"};
  const std::string full_body = R"({"id": 12345, "type": "song", "title": "Title \u00e4",
      "album": "Album", "length": 215.9, "genre": "Pop", "releaseyear": 1984,
      "created_at": "2024-02-29 12:00:00+01:00",
      "artist": {"name": "Artist", "laut_id": 77, "url": "u", "laut_url": "lu", "image": "i",
                 "thumb": "t", "extra": [1, 2]},
      "started_at": "2024-02-29 12:31:21+01:00", "ends_at": "2024-02-29 12:34:56+01:00",
      "unknown": {"a": 1}})";

  // Starts from an empty record, so a case names just the fields its answer fills.
  auto song = [](auto change) {
    LFM::api_current_song s;
    change(s);
    return s;
  };
  const LFM::api_current_song empty;
  // want_ok tells whether the body was an answer at all, not whether it held a song: valid JSON of
  // another kind, such as an array, succeeds with an empty record. A member of the wrong type
  // leaves its field empty without failing the rest, and of two equal names the last wins. Arrays
  // nested 64 deep are read, 65 deep refused.
  struct Case {
    std::string body;
    int status;
    bool want_ok;
    LFM::api_current_song want;
  } cases[] = {
      {full_body, 200, true, full},
      {R"({"Title": "T", "ALBUM": "A", "Artist": {"NAME": "N"}, "Ends_At": "E"})", 200, true,
       song([](auto& s) {
         // Member names match in any case, inside the artist object as well.
         s.title = "T";
         s.album = "A";
         s.artist.name = "N";
         s.ends_at = "E";
       })},
      {R"({"title": "first", "TITLE": "last"})", 200, true,
       song([](auto& s) { s.title = "last"; })},
      {R"({"title": "t", "artist": null})", 200, true, song([](auto& s) { s.title = "t"; })},
      {R"({"title": "t", "artist": "Name"})", 200, true, song([](auto& s) { s.title = "t"; })},
      {R"({"title": "t", "album": null})", 200, true, song([](auto& s) { s.title = "t"; })},
      {R"({"title": "t", "album": 5})", 200, true, song([](auto& s) { s.title = "t"; })},
      {R"({"length": 215.9, "id": -7.9, "releaseyear": true, "artist": {"laut_id": 3.99}})", 200,
       true, song([](auto& s) {
         // Fractions are cut toward zero, not rounded or floored: 215.9 gives 215 and -7.9 gives
         // -7. The value true counts as 1, while the string "215" in the next case is no number.
         s.length = 215;
         s.id = -7;
         s.releaseyear = 1;
         s.artist.laut_id = 3;
       })},
      {R"({"length": "215", "id": null, "releaseyear": [1984]})", 200, true, empty},
      {"{\"title\": \"a\xFF"
       "b\"}",
       200, true, song([](auto& s) {
         // The stray byte FF becomes U+FFFD, three bytes in UTF-8. The literal is split before the
         // b, which is a hex digit and would otherwise be taken into the escape.
         s.title =
             "a\xEF\xBF\xBD"
             "b";
       })},  // lenient UTF-8
      {"[]", 200, true, empty},
      {"\"a string\"", 200, true, empty},
      {"{}", 200, true, empty},
      {R"({"error": "station not found"})", 404, false, old},
      {std::string(64, '[') + std::string(64, ']'), 200, true, empty},
      {std::string(65, '[') + std::string(65, ']'), 200, false, old},  // nested too deeply
      {"<html><body><h1>Bad Gateway</h1></body></html>", 502, false, old},
      {"{} trailing", 200, false, old},
      {"", 200, false, old},
  };
  for (const StationClient& client : StationClients) {
    SCOPED_TRACE(client.name);
    for (const Case& c : cases) {
      service->Set(SongPath, c.body, c.status);
      LFM::api_current_song got = old;
      EXPECT_EQ(client.current_song("ormelund-radio", &got), c.want_ok) << c.body;
      EXPECT_EQ(Describe(got), Describe(c.want)) << c.body;
    }
  }
}

// Only an answer with a 2xx status is one: any other status is a failed transfer, whatever its
// body holds, a JSON error object, a whole song or a timestamp.
TEST_F(SongTest, OnlyA2xxStatusIsAnAnswer) {
  const std::string song = R"({"title": "Lux", "artist": {"name": "Hedda"}})";
  // The timestamp is readable in every case below, so the status alone decides what the clock
  // returns.
  const std::string clock = "\"1970-01-01 01:00:00+01:00\"";
  const std::string error = R"({"error": "Service Unavailable", "status": 503})";
  struct Case {
    int status;
    std::string song_body;
    bool want_song;   // else: false, the record untouched
    bool want_clock;  // else: -1
  } cases[] = {
      {200, song, true, true},    {201, song, true, true},    {203, song, true, true},
      {299, song, true, true},    {304, song, false, false},  {400, song, false, false},
      {404, error, false, false}, {429, error, false, false}, {500, song, false, false},
      {503, error, false, false}, {599, song, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status));
    service->Set(SongPath, c.song_body, c.status);
    service->Set("/time", clock, c.status);
    LFM::api_current_song got = OldSong();
    EXPECT_EQ(FetchCurrentSong("ormelund-radio", &got), c.want_song);
    // "Old Title" comes from OldSong and shows that the failed fetch wrote nothing.
    EXPECT_EQ(got.title, c.want_song ? "Lux" : "Old Title");
    EXPECT_EQ(FetchServerTime(), c.want_clock ? 3600 : -1);
  }
  // A redirect the song follows counts by the status of the answer it ends at.
  service->Set(SongPath, "", 302, {{"location", service->Url("/gone")}});
  // The count of one below proves that the redirect was followed and that the failure comes from
  // this 503, not from the 302.
  service->Set("/gone", error, 503);
  LFM::api_current_song got = OldSong();
  EXPECT_FALSE(FetchCurrentSong("ormelund-radio", &got));
  EXPECT_EQ(Describe(got), Describe(OldSong()));
  EXPECT_EQ(service->Count("/gone"), 1);
}

TEST_F(SongTest, HttpGetJsonSendsTheGivenOrTheDefaultUserAgent) {
  service->Set("/doc", R"({"a": [1, 2]})");
  JsonValue document;
  ASSERT_TRUE(HttpGetJson(&document, service->Url("/doc"), 0, "Custom/1.0"));
  EXPECT_EQ(service->UserAgent("/doc"), "Custom/1.0");
  // The document's member is "a"; it is found as "A" because the lookup ignores case.
  ASSERT_NE(FindMember(document, "A"), nullptr);
  EXPECT_EQ(FindMember(document, "a")->items.size(), 2u);

  ASSERT_TRUE(HttpGetJson(&document, service->Url("/doc"), 0, ""));
  EXPECT_EQ(service->UserAgent("/doc"), "Mozilla/5.0 Gecko/41.0 Firefox/41.0");

  // Two ways to fail: a good status with a body that is no JSON, and good JSON under an error
  // status.
  for (const int status : {200, 404}) {
    service->Set("/doc", status == 200 ? "not json" : R"({"error": "not found"})", status);
    // A marker that would be lost if a failed call cleared or partly filled the caller's document.
    document.text = "untouched";
    EXPECT_FALSE(HttpGetJson(&document, service->Url("/doc"), 0, "")) << status;
    EXPECT_EQ(document.text, "untouched") << status;
  }
}

}  // namespace
