#include "app/stop_timer.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "app/tracker.h"
#include "base/clock.h"
#include "base/i18n.h"
#include "base/time_scale.h"
#include "ids/ids.h"
#include "player/listener.h"
#include "station/refresh_rule.h"
#include "station/stop_rule.h"
#include "toolkit/events.h"

namespace {

// The program's own pause is the program's until its report comes, at most this long.
constexpr int64_t OwnPauseMicroseconds = 5 * StopMicro;

// The planned stop, the module's one record: the rule's plan and what the module keeps beside it.
struct StopPlanState {
  StopPlan rule;
  int sleep_minutes = 0;         // the sleep timer's choice while it counts (0: Off)
  int64_t own_pause_until = -1;  // monotonic µs: a pause reported before then is the program's
  bool asleep = false;
  Playback seen = Playback::Stopped;  // the listener's playback as last seen
  LFM::api_current_song song;         // the song of the last tick
  std::string note;
  StopPlanChangeHandler on_change = nullptr;
};
StopPlanState Plan;

// Microseconds until the listener hears the end of the last tick's song; NoSongEnd without a
// known end.
int64_t StopSongLeft() {
  const int64_t clock = ServiceClockMicroseconds();
  const int64_t end = ListenerEndMicroseconds(Plan.song, clock, StreamDelay);
  if (clock < 0 || end < 0) return NoSongEnd;
  return end - clock;
}

StopClocks StopClocksNow() {
  return {WallMicroseconds(), MonotonicMicroseconds(), StopSongLeft(), ListenerPlays()};
}

// The note made anew and whoever shows what is armed told (the menu's items, the title's note).
void TellStopPlan(int64_t wall) {
  Plan.note = StopNoteText(Plan.rule.after_song, SleepSecondsLeft(Plan.rule, wall));
  if (Plan.rule.sleep_deadline < 0) Plan.sleep_minutes = 0;
  if (Plan.on_change) Plan.on_change();
}

// The player pauses now: the stop is the program's, and nothing stays armed.
void StopPlayerNow() {
  Plan.rule.fading = false;
  Plan.rule.after_song = false;
  Plan.rule.fixed_stop = -1;
  Plan.rule.sleep_deadline = -1;
  Plan.own_pause_until = MonotonicMicroseconds() + OwnPauseMicroseconds;
  PauseListening();
  TellStopPlan(WallMicroseconds());
}

// Judges the plan now (JudgeStopPlan) and does what it says: the fade, the pause, the note, and
// the timer for the next moment to look.
void JudgeStop() {
  StopTimer(MainWindow, StopPlanTimer);
  if (Plan.asleep) return;
  const StopClocks now = StopClocksNow();
  const StopVerdict verdict = JudgeStopPlan(Plan.rule, now);
  Plan.rule = verdict.plan;
  if (verdict.fade_back) FadeBack();
  if (verdict.fade_ms >= 0) FadeOut(static_cast<int>(verdict.fade_ms));
  if (verdict.pause) {
    StopPlayerNow();
    return;
  }
  TellStopPlan(now.wall);
  if (verdict.wait >= 0)
    StartTimer(
        MainWindow, StopPlanTimer,
        static_cast<int>(std::clamp<int64_t>((verdict.wait + 999) / 1000, 1, 24 * 3600 * 1000)));
}

void OnStopPlanTimer() {
  JudgeStop();
}

// The fade under way taken back, now.
void EndStopFade() {
  if (!Plan.rule.fading) return;
  Plan.rule.fading = false;
  FadeBack();
}

}  // namespace

void StartStopPlan(StopPlanChangeHandler on_change) {
  Plan = {};
  Plan.seen = Listener.playback;
  Plan.on_change = on_change;
  BindTimerEvent(OnStopPlanTimer, MainWindow, StopPlanTimer);
  TellStopPlan(WallMicroseconds());
}

void SetStopAfterSong(bool on) {
  Plan.rule.after_song = on;
  Plan.rule.fixed_stop = -1;
  JudgeStop();
}

void SetSleepTimer(int minutes) {
  assert(std::find(std::begin(SleepChoices), std::end(SleepChoices), minutes) !=
             std::end(SleepChoices) &&
         "the sleep timer's minutes are one of SleepChoices");
  Plan.sleep_minutes = minutes;
  Plan.rule.sleep_deadline =
      minutes == 0 ? -1
                   : WallMicroseconds() + int64_t{minutes} * 60 * StopMicro / ProgramTimeScale();
  JudgeStop();
}

bool StopAfterSongMayBeArmed() {
  return Plan.rule.after_song || (ListenerPlays() && StopSongLeft() > 0);
}

void ArmStopAfterSong() {
  if (Plan.rule.after_song || !ListenerPlays() || StopSongLeft() <= 0) return;
  SetStopAfterSong(true);
}

bool StopArmed() {
  return IsArmed(Plan.rule);
}

bool StopAfterSongArmed() {
  return Plan.rule.after_song;
}

int SleepMinutesArmed() {
  return Plan.sleep_minutes;
}

void ShowSongInStopPlan(const ShownSong&, const LFM::api_current_song& song, int64_t,
                        bool new_song) {
  const int64_t left = StopSongLeft();
  const bool next_airing = new_song || song.started_at != Plan.song.started_at;
  Plan.song = song;
  if (StopsAtSongChange(Plan.rule, ListenerPlays(), next_airing, left)) {
    StopPlayerNow();
    return;
  }
  if (StopArmed()) JudgeStop();
}

void NoteListenerForStopPlan() {
  const Playback playback = Listener.playback;
  if (playback == Plan.seen) return;
  Plan.seen = playback;
  if (Plan.own_pause_until >= 0) {
    const bool own =
        playback != Playback::Playing && MonotonicMicroseconds() < Plan.own_pause_until;
    Plan.own_pause_until = -1;
    if (own) return;
  }
  // The listener paused or played: the one-shot is theirs to set again; a pause or stop also
  // ends the sleep timer, while their play leaves it counting.
  EndStopFade();
  Plan.rule.after_song = false;
  Plan.rule.fixed_stop = -1;
  if (playback != Playback::Playing) Plan.rule.sleep_deadline = -1;
  JudgeStop();
}

void NoteSleepForStopPlan(bool going_to_sleep) {
  Plan.asleep = going_to_sleep;
  if (going_to_sleep) {
    StopTimer(MainWindow, StopPlanTimer);
    return;
  }
  // A sleep timer that ran out during the sleep stops at once, before the stream is rejoined.
  if (StopsOnWaking(Plan.rule, StopClocksNow())) {
    StopPlayerNow();
    return;
  }
  JudgeStop();
}

std::string StopNote() {
  return Plan.note;
}

std::string StopNoteText(bool after_song, int64_t sleep_seconds_left) {
  // TRANSLATORS: the note beside the window's title while "Stop after this song" is ticked.
  if (after_song) return _("stops after this song");
  if (sleep_seconds_left < 0) return "";
  const int64_t hours = sleep_seconds_left / 3600;
  const int64_t minutes = sleep_seconds_left / 60 % 60;
  const int64_t seconds = sleep_seconds_left % 60;
  char time[32];
  if (hours > 0) {
    std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds));
  } else {
    std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds));
  }
  // TRANSLATORS: the note beside the window's title while the sleep timer counts down; %s is
  // the time left, as 14:59 or 1:29:59.
  return Formatted(_("stops in %s"), time);
}

int64_t ListenerEndMicroseconds(const LFM::api_current_song& song, int64_t clock_us,
                                int64_t delay) {
  if (!HasName(song)) return -1;
  const int64_t end = ParseApiDate(song.ends_at);
  if (end < 0) return -1;
  const int64_t end_us = (end + delay) * StopMicro;
  if (clock_us >= 0 && end_us - clock_us > FarAheadSeconds * StopMicro) return -1;
  return end_us;
}
