// The radio-hosting service's records: the current song of a station as its JSON API gives it,
// and its dates.
// Leaves out: the requests (net/lfm_requests.h).
//
// Date values are seconds since 1970-01-01 00:00:00 on the calendar as written (no time zones);
// -1 means no valid date.
#pragma once

#include <cstdint>
#include <string>

struct JsonValue;

namespace LFM {

// Field names are the service's member names, letter for letter.
struct api_artist {
  std::string name;
  int64_t laut_id = 0;
  std::string url;
  std::string laut_url;
  std::string image;
  std::string thumb;
};

struct api_current_song {
  int64_t id = 0;
  std::string type;
  std::string title;
  std::string album;
  int64_t length = 0;
  std::string genre;
  int64_t releaseyear = 0;
  std::string created_at;
  api_artist artist;
  std::string started_at;
  std::string ends_at;
};

}  // namespace LFM

// Clears `record` and fills it from a parsed answer, matching the service's member names without
// regard to case; the record stays empty when `document` is not an object. FetchCurrentSong reads
// every answer through it (and the fuzz tests feed it arbitrary documents).
void FillCurrentSong(const JsonValue& document, LFM::api_current_song* record);

// The date value of the first 19 characters of a service timestamp, or -1.
int64_t ParseApiDate(const std::string& text);
