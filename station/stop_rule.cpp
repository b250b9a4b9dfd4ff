#include "station/stop_rule.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The fade ends: taken back when one was under way.
void EndFade(StopVerdict* verdict) {
  if (!verdict->plan.fading) return;
  verdict->plan.fading = false;
  verdict->fade_back = true;
}

void DisarmAfterSong(StopPlan* plan, bool on) {
  plan->after_song = on;
  plan->fixed_stop = -1;
}

}  // namespace

StopVerdict JudgeStopPlan(const StopPlan& plan, const StopClocks& now) {
  StopVerdict verdict;
  verdict.plan = plan;
  StopPlan& next = verdict.plan;
  int64_t wait = INT64_MAX;
  if (next.sleep_deadline >= 0 && now.wall >= next.sleep_deadline) {
    next.sleep_deadline = -1;
    // Time is up: the stop waits for the end of the song playing now, or fades now without one.
    if (now.plays && !next.after_song) DisarmAfterSong(&next, true);
    if (next.after_song && now.song_left == NoSongEnd)
      next.fixed_stop = now.mono + FadeMicroseconds;
  }
  if (next.after_song && now.plays) {
    int64_t left = next.fixed_stop >= 0 ? next.fixed_stop - now.mono : now.song_left;
    if (left == NoSongEnd) {
      // The song's end went away under the armed stop (a break, a record without times): the
      // song is over, the stop fades now.
      next.fixed_stop = now.mono + FadeMicroseconds;
      left = FadeMicroseconds;
    }
    if (left <= 0) {
      // The stop is the program's, and nothing stays armed.
      next.fading = false;
      DisarmAfterSong(&next, false);
      next.sleep_deadline = -1;
      verdict.pause = true;
    } else if (left <= FadeMicroseconds) {
      if (!next.fading || std::abs(next.fade_end - (now.mono + left)) > StopMicro / 2) {
        next.fading = true;
        next.fade_end = now.mono + left;
        verdict.fade_ms = left / 1000;
      }
      wait = left;
    } else {
      EndFade(&verdict);  // the end moved away
      wait = left - FadeMicroseconds;
    }
  } else {
    EndFade(&verdict);
  }
  if (next.sleep_deadline >= 0) {
    // The next change of the countdown's whole seconds, or the deadline.
    const int64_t left = next.sleep_deadline - now.wall;
    const int64_t to_next = left % StopMicro == 0 ? StopMicro : left % StopMicro;
    wait = std::min(wait, to_next);
  }
  verdict.wait = wait == INT64_MAX ? -1 : wait;
  return verdict;
}

bool StopsAtSongChange(const StopPlan& plan, bool plays, bool next_airing, int64_t left_before) {
  return plan.after_song && plan.fixed_stop < 0 && plays && next_airing &&
         left_before != NoSongEnd && left_before <= EndSlackMicroseconds;
}

bool StopsOnWaking(const StopPlan& plan, const StopClocks& now) {
  return plan.sleep_deadline >= 0 && now.wall >= plan.sleep_deadline && now.plays;
}

int64_t SleepSecondsLeft(const StopPlan& plan, int64_t wall) {
  if (plan.sleep_deadline < 0) return -1;
  return (std::max<int64_t>(0, plan.sleep_deadline - wall) + StopMicro - 1) / StopMicro;
}
