// The song's times as the desktop shows them.
#include "station/song_clock.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "base/text.h"

namespace {

constexpr size_t DateLength = 19;
constexpr int64_t Micro = 1000000;

// The number of the two digits at text[at], or -1.
int64_t TwoDigits(std::string_view text, size_t at) {
  if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Seconds east of UTC of the zone text after a timestamp's date; false when it is no zone.
bool ReadZoneOffset(std::string_view zone, int64_t* offset) {
  zone.remove_prefix(std::min(zone.find_first_not_of(' '), zone.size()));
  *offset = 0;
  if (zone.empty() || zone == "Z") return true;
  if (zone[0] != '+' && zone[0] != '-') return false;
  const int64_t hours = TwoDigits(zone, 1);
  int64_t minutes = 0;
  if (zone.size() == 6 && zone[3] == ':') {
    minutes = TwoDigits(zone, 4);
  } else if (zone.size() == 5) {
    minutes = TwoDigits(zone, 3);
  } else if (zone.size() != 3) {
    return false;
  }
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return false;
  *offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  return true;
}

}  // namespace

int64_t ServiceTimeUtc(const std::string& text) {
  const int64_t written = ParseApiDate(text);
  int64_t offset = 0;
  if (written < 0 || text.size() < DateLength ||
      !ReadZoneOffset(std::string_view(text).substr(DateLength), &offset))
    return -1;
  return written - offset;
}

int64_t SongLengthMicroseconds(const LFM::api_current_song& song) {
  const int64_t start = ServiceTimeUtc(song.started_at);
  const int64_t end = ServiceTimeUtc(song.ends_at);
  if (start < 0 || end < 0) return -1;
  // Both lie between 1970 and the year 9999: the difference in microseconds fits.
  const int64_t length = (end - start) * Micro;
  return length > 0 && length <= LongestSongMicroseconds ? length : -1;
}

int64_t SongPositionMicroseconds(const LFM::api_current_song& song, int64_t clock_us,
                                 int64_t delay) {
  // In the service clock's own reckoning, the calendar as written, as the tracker compares them.
  const int64_t start = ParseApiDate(song.started_at);
  if (clock_us < 0 || start < 0) return 0;
  const int64_t position = clock_us - (start + delay) * Micro;
  const int64_t length = SongLengthMicroseconds(song);
  return std::clamp<int64_t>(position, 0, length < 0 ? INT64_MAX : length);
}

int64_t NextClockOffset(int64_t kept, int64_t answer, int64_t monotonic_us) {
  const int64_t offset = answer * Micro - monotonic_us;
  if (kept == INT64_MIN || offset > kept || offset < kept - ClockSlackMicroseconds) return offset;
  return kept;
}
