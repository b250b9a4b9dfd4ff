#include "app/stop_timer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/caption.h"
#include "app/tracker.h"
#include "base/i18n.h"
#include "base/time_scale.h"
#include "ids/ids.h"
#include "player/listener.h"
#include "station/refresh_rule.h"
#include "toolkit/events.h"
#include "toolkit/menu.h"

namespace {

constexpr int64_t StopMicro = 1000000;
constexpr int64_t FadeMicroseconds = FadeSeconds * StopMicro;
// The program's own pause is the program's until its report comes, at most this long.
constexpr int64_t OwnPauseMicroseconds = 5 * StopMicro;
// A song change this close to the armed end is the end the listener hears: the next song's clock
// request may bring it a moment before the stop's own timer runs.
constexpr int64_t EndSlackMicroseconds = 2 * StopMicro;

// The planned stop, the module's one record.
struct StopPlanState {
  bool after_song = false;      // "Stop after this song" is ticked (or the sleep timer ran out)
  int64_t fixed_stop = -1;      // monotonic µs of a stop that follows no song's end; -1: none
  int64_t sleep_deadline = -1;  // real time µs at which the sleep timer runs out; -1: off
  bool fading = false;          // the page fades towards fade_end (monotonic µs)
  int64_t fade_end = 0;
  int64_t own_pause_until = -1;  // monotonic µs: a pause reported before then is the program's
  bool asleep = false;
  Playback seen = Playback::Stopped;  // the listener's playback as last seen
  LFM::api_current_song song;         // the song of the last tick
  std::string note;
};
StopPlanState Plan;

int64_t StopMonotonicNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Real time: it runs on while the machine sleeps.
int64_t StopWallNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Microseconds until the listener hears the end of the last tick's song; INT64_MIN without a
// known end.
int64_t StopSongLeft() {
  const int64_t clock = ServiceClockMicroseconds();
  const int64_t end = ListenerEndMicroseconds(Plan.song, clock, StreamDelay);
  if (clock < 0 || end < 0) return INT64_MIN;
  return end - clock;
}

void SetAfterSong(bool on) {
  Plan.after_song = on;
  Plan.fixed_stop = -1;
  SetMenuItemActive(MenuItemStopAfterSong, on);
}

void SetSleepChoice(int index) {
  for (int i = 0; i < static_cast<int>(std::size(SleepChoices)); ++i)
    SetMenuItemActive(MenuItemSleepOff + i, i == index);
}

void EndSleepTimer() {
  Plan.sleep_deadline = -1;
  SetSleepChoice(0);
}

void EndStopFade() {
  if (!Plan.fading) return;
  Plan.fading = false;
  FadeBack();
}

void UpdateStopNote(int64_t wall) {
  const int64_t left =
      Plan.sleep_deadline < 0
          ? -1
          : (std::max<int64_t>(0, Plan.sleep_deadline - wall) + StopMicro - 1) / StopMicro;
  const std::string note = StopNoteText(Plan.after_song, left);
  if (note == Plan.note) return;
  Plan.note = note;
  ShowCaptionNote(note);
}

// The player pauses now: the stop is the program's, and nothing stays armed.
void StopPlayerNow() {
  Plan.fading = false;
  Plan.own_pause_until = StopMonotonicNow() + OwnPauseMicroseconds;
  SetAfterSong(false);
  EndSleepTimer();
  PauseListening();
}

// Looks at the plan now: runs out the sleep timer, starts, moves or takes back the fade, pauses
// when the end has come, updates the note, and arms the timer for the next of these moments.
void JudgeStop() {
  StopTimer(MainWindow, StopPlanTimer);
  if (Plan.asleep) return;
  const int64_t wall = StopWallNow();
  const int64_t mono = StopMonotonicNow();
  int64_t wait = INT64_MAX;  // µs until the next moment to look again
  if (Plan.sleep_deadline >= 0 && wall >= Plan.sleep_deadline) {
    EndSleepTimer();
    // Time is up: the stop waits for the end of the song playing now, or fades now without one.
    if (ListenerPlays() && !Plan.after_song) SetAfterSong(true);
    if (Plan.after_song && StopSongLeft() == INT64_MIN) Plan.fixed_stop = mono + FadeMicroseconds;
  }
  if (Plan.after_song && ListenerPlays()) {
    int64_t left = Plan.fixed_stop >= 0 ? Plan.fixed_stop - mono : StopSongLeft();
    if (left == INT64_MIN) {
      // The song's end went away under the armed stop (a break, a record without times): the
      // song is over, the stop fades now.
      Plan.fixed_stop = mono + FadeMicroseconds;
      left = FadeMicroseconds;
    }
    if (left <= 0) {
      StopPlayerNow();
    } else if (left <= FadeMicroseconds) {
      // A fade under way that would end more than half a second off the stop is made anew, from
      // the sound it has reached.
      if (!Plan.fading || std::abs(Plan.fade_end - (mono + left)) > StopMicro / 2) {
        Plan.fading = true;
        Plan.fade_end = mono + left;
        FadeOut(static_cast<int>(left / 1000));
      }
      wait = left;
    } else {
      EndStopFade();  // the end moved away
      wait = left - FadeMicroseconds;
    }
  } else {
    EndStopFade();
  }
  if (Plan.sleep_deadline >= 0) {
    // The next change of the countdown's whole seconds, or the deadline.
    const int64_t left = Plan.sleep_deadline - wall;
    const int64_t to_next = left % StopMicro == 0 ? StopMicro : left % StopMicro;
    wait = std::min(wait, to_next);
  }
  UpdateStopNote(wall);
  if (wait != INT64_MAX)
    StartTimer(MainWindow, StopPlanTimer,
               static_cast<int>(std::clamp<int64_t>((wait + 999) / 1000, 1, 24 * 3600 * 1000)));
}

void OnStopPlanTimer() {
  JudgeStop();
}

void OnStopAfterSongItem(int item) {
  SetAfterSong(MenuItemActive(item));
  JudgeStop();
}

void OnSleepItem(int item) {
  const int index = item - MenuItemSleepOff;
  // Exactly one choice is on: choosing the one that is on leaves it on.
  SetSleepChoice(index);
  if (SleepChoices[index] == 0) {
    Plan.sleep_deadline = -1;
  } else {
    Plan.sleep_deadline =
        StopWallNow() + int64_t{SleepChoices[index]} * 60 * StopMicro / ProgramTimeScale();
  }
  JudgeStop();
}

}  // namespace

void CreateStopItems() {
  Plan = {};
  Plan.seen = Listener.playback;
  AppendMenuSeparator(WindowMenu);
  AppendCheckItem(WindowMenu, MenuItemStopAfterSong, _("Stop after this song"),
                  OnStopAfterSongItem);
  CreateMenu(SleepMenu, _("Sleep timer"));
  for (int i = 0; i < static_cast<int>(std::size(SleepChoices)); ++i) {
    const int minutes = SleepChoices[i];
    // TRANSLATORS: the sleep timer's choices: off, or the minutes until the player stops.
    const std::string text =
        minutes == 0
            ? _("Off")
            : Formatted(ngettext("%d minute", "%d minutes", static_cast<unsigned long>(minutes)),
                        minutes);
    AppendCheckItem(SleepMenu, MenuItemSleepOff + i, text, OnSleepItem);
  }
  AppendSubmenu(WindowMenu, MenuItemSleep, _("Sleep timer"), SleepMenu);
  SetSleepChoice(0);
  BindTimerEvent(OnStopPlanTimer, MainWindow, StopPlanTimer);
}

void RefreshStopItems() {
  SetMenuItemSensitive(MenuItemStopAfterSong,
                       Plan.after_song || (ListenerPlays() && StopSongLeft() > 0));
}

void ArmStopAfterSong() {
  if (Plan.after_song || !ListenerPlays() || StopSongLeft() <= 0) return;
  SetAfterSong(true);
  JudgeStop();
}

void ShowSongInStopPlan(const LFM::api_current_song& song, int64_t, bool new_song) {
  const int64_t left = StopSongLeft();
  const bool next_airing = new_song || song.started_at != Plan.song.started_at;
  Plan.song = song;
  if (Plan.after_song && Plan.fixed_stop < 0 && ListenerPlays() && next_airing &&
      left != INT64_MIN && left <= EndSlackMicroseconds) {
    StopPlayerNow();
    UpdateStopNote(StopWallNow());
    return;
  }
  if (Plan.after_song || Plan.sleep_deadline >= 0) JudgeStop();
}

void NoteListenerForStopPlan() {
  const Playback playback = Listener.playback;
  if (playback == Plan.seen) return;
  Plan.seen = playback;
  if (Plan.own_pause_until >= 0) {
    const bool own = playback != Playback::Playing && StopMonotonicNow() < Plan.own_pause_until;
    Plan.own_pause_until = -1;
    if (own) return;
  }
  // The listener paused or played: the one-shot is theirs to set again; a pause or stop also
  // ends the sleep timer, while their play leaves it counting.
  EndStopFade();
  if (Plan.after_song) SetAfterSong(false);
  if (playback != Playback::Playing && Plan.sleep_deadline >= 0) EndSleepTimer();
  JudgeStop();
}

void NoteSleepForStopPlan(bool going_to_sleep) {
  Plan.asleep = going_to_sleep;
  if (going_to_sleep) {
    StopTimer(MainWindow, StopPlanTimer);
    return;
  }
  // A sleep timer that ran out during the sleep stops at once, before the stream is rejoined.
  if (Plan.sleep_deadline >= 0 && StopWallNow() >= Plan.sleep_deadline && ListenerPlays()) {
    StopPlayerNow();
    UpdateStopNote(StopWallNow());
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
