// The planned stop's rule as a pure function: from the plan ("Stop after this song", the sleep
// timer, the fade under way) and the clocks at one moment, what the player is to do and when to
// look again. It leaves out the doing: app/stop_timer.cpp applies the verdict (the pause, the
// fade, the menu's items and the title's note through its listeners, the timer).
#pragma once

#include <cstdint>

constexpr int64_t StopMicro = 1000000;
constexpr int64_t FadeSeconds = 6;
constexpr int64_t FadeMicroseconds = FadeSeconds * StopMicro;
// A song change this close to the armed end is the end the listener hears: the next song's clock
// request may bring it a moment before the stop's own timer runs.
constexpr int64_t EndSlackMicroseconds = 2 * StopMicro;
// A song's end unknown (no song, no readable end): the value of StopClocks::song_left.
constexpr int64_t NoSongEnd = INT64_MIN;

// What is armed and under way.
struct StopPlan {
  bool after_song = false;      // "Stop after this song" is ticked (or the sleep timer ran out)
  int64_t fixed_stop = -1;      // monotonic µs of a stop that follows no song's end; -1: none
  int64_t sleep_deadline = -1;  // real time µs at which the sleep timer runs out; -1: off
  bool fading = false;          // the page fades towards fade_end (monotonic µs)
  int64_t fade_end = 0;
};

// The moment judged.
struct StopClocks {
  int64_t wall = 0;               // real time µs: it runs on while the machine sleeps
  int64_t mono = 0;               // monotonic µs
  int64_t song_left = NoSongEnd;  // µs until the listener hears the song's end
  bool plays = false;             // the listener plays
};

// What to do, in this order: take the fade back, start a fade, pause.
struct StopVerdict {
  StopPlan plan;           // the plan from now on
  bool fade_back = false;  // the fade under way is taken back (the sound as it was)
  int64_t fade_ms = -1;    // a fade to silence over this many ms starts (-1: none)
  bool pause = false;      // the player pauses now, as the program's own pause
  int64_t wait = -1;       // µs until the plan is judged again; -1: only when something changes
};

// Runs out the sleep timer (the stop then waits for the end of the song playing, or fades now
// without one), starts, moves or takes back the fade (a fade that would end more than half a
// second off the stop is made anew), pauses when the end has come (nothing stays armed).
StopVerdict JudgeStopPlan(const StopPlan& plan, const StopClocks& now);

// At a tick that hands on the next airing (a new song, or the same song aired again), whether it
// is the armed end the listener hears: `left_before` is the time left of the song before it.
bool StopsAtSongChange(const StopPlan& plan, bool plays, bool next_airing, int64_t left_before);

// On waking: a sleep timer that ran out during the sleep stops the player at once.
bool StopsOnWaking(const StopPlan& plan, const StopClocks& now);

// The sleep timer's whole seconds left, rounded up (-1: off).
int64_t SleepSecondsLeft(const StopPlan& plan, int64_t wall);

// Whether anything is armed: "Stop after this song" or the sleep timer.
inline bool IsArmed(const StopPlan& plan) {
  return plan.after_song || plan.sleep_deadline >= 0;
}
