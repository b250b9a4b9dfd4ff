// The song tracker's rules of time.
#include "station/refresh_rule.h"

namespace {

// Decides from a song's times when to ask again and how many seconds are left. Both answers test
// for a distant end first, so such an end neither delays the next request nor starts a countdown.
bool EndIsFarAhead(int64_t end, int64_t now) {
  return end > now && end - now > FarAheadSeconds;
}

}  // namespace

bool SongIsDue(const LFM::api_current_song& song, int64_t now, int64_t delay, int64_t asked_at) {
  if (now < 0) return false;
  const int64_t end = ParseApiDate(song.ends_at);
  if (EndIsFarAhead(end, now))
    return asked_at < 0 || now < asked_at || now - asked_at >= FarAheadRecheckSeconds;
  // An unreadable end is -1, so the first test soon holds and the start decides.
  return now >= end + delay && now > ParseApiDate(song.started_at) + delay;
}

int64_t SecondsLeft(const LFM::api_current_song& song, int64_t now, int64_t delay) {
  if (now < 0 || !HasName(song)) return -1;
  const int64_t end = ParseApiDate(song.ends_at);
  if (EndIsFarAhead(end, now)) return -1;
  return end + delay - now;
}

bool SameSong(const LFM::api_current_song& a, const LFM::api_current_song& b) {
  // Testing `a` is enough, since equal names carry over to `b`.
  return HasName(a) && a.artist.name == b.artist.name && a.album == b.album && a.title == b.title;
}

bool HasName(const LFM::api_current_song& song) {
  return !song.artist.name.empty() || !song.title.empty() || !song.album.empty();
}
