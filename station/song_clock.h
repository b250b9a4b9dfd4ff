// The song's times as the desktop shows them: its start in UTC for the history, and its length and
// position in the listener's stream for the media-player entry's progress. Pure functions of the
// song, the service clock and the stream delay, tested as tables.
#pragma once

#include <cstdint>
#include <string>

#include "station/lfm.h"

// A length beyond a day is no song's: the entry then shows no length (as the countdown shows none).
constexpr int64_t LongestSongMicroseconds = int64_t{24} * 60 * 60 * 1000000;

// UTC seconds since 1970 of a service timestamp: the date value of its first 19 characters less
// the zone offset written after them ("Z", "+01:00", "+0100", "-05"; blanks before it allowed).
// Without an offset the time is taken as UTC. -1 when the date or the offset cannot be read.
int64_t ServiceTimeUtc(const std::string& text);

// The song's length in microseconds, ends_at less started_at (both in UTC): -1 when either is
// unreadable or the length is not more than 0 and at most LongestSongMicroseconds.
int64_t SongLengthMicroseconds(const LFM::api_current_song& song);

// How far the listener is into the song, in microseconds: the service clock `clock_us`
// (microseconds; the caller may carry the last clock value forward by the time passed since)
// less the song's start plus `delay` seconds, held between 0 and the song's length (no upper
// bound without a length). 0 when the clock (negative) or the start is unknown.
int64_t SongPositionMicroseconds(const LFM::api_current_song& song, int64_t clock_us,
                                 int64_t delay);

// The longest a clock answer may take to arrive (the transfer bound) plus the second its text
// leaves out: an answer that puts the clock this much below the kept reckoning means the clock
// was set back.
constexpr int64_t ClockSlackMicroseconds = 6 * 1000000;

// The service clock less the monotonic clock, in microseconds, after the clock answer `answer`
// (whole seconds, the date value the tracker reads) came at `monotonic_us`. An answer is cut to
// whole seconds and left the service before it came, so each one says the service clock is at
// least that far ahead of the monotonic clock: the largest such bound so far (`kept`; INT64_MIN
// before the first answer) is the closest, and the answers of later ticks, cut at other moments
// of the second, bring it to within their transfer time of the truth. An answer that lies more
// than ClockSlackMicroseconds below `kept` starts the reckoning afresh.
int64_t NextClockOffset(int64_t kept, int64_t answer, int64_t monotonic_us);
