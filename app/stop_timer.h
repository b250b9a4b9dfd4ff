// The planned stop: "Stop after this song" and the "Sleep timer" of the window's menu. Armed, the
// player fades out over the last FadeSeconds of the song and pauses at the moment the listener
// hears its end (its ends_at plus the stream delay, by the service clock); the sleep timer counts
// down in real time and then stops after the song playing at that moment. Nothing of it outlives
// the run. The rule is station/stop_rule.h's; this module applies its verdicts. It leaves out the
// items and the note: the menu makes the items and, with the title's note, reads what is armed.
#pragma once

#include <cstdint>
#include <string>

#include "station/lfm.h"
#include "station/shown_song.h"
#include "station/stop_rule.h"

// The sleep timer's choices in minutes, as its items list them (0: Off).
constexpr int SleepChoices[] = {0, 15, 30, 60, 90};

// Called after every look at the plan: whoever shows what is armed reads StopAfterSongArmed,
// SleepMinutesArmed and StopNote (the window's menu, the title's note).
using StopPlanChangeHandler = void (*)();

// Start-up: nothing armed; `on_change` hears of every change from now on (and once now).
void StartStopPlan(StopPlanChangeHandler on_change);
// The listener's choices: "Stop after this song" ticked or not, the sleep timer's minutes (one of
// SleepChoices; 0: Off), counted afresh from now.
void SetStopAfterSong(bool on);
void SetSleepTimer(int minutes);
// Whether "Stop after this song" may be ticked: while a song with a known end plays (ticked
// already, it may be taken back).
bool StopAfterSongMayBeArmed();
// "Stop after this song" ticked from outside the menu (the launcher's action), when the menu
// would let it be: while a song with a known end plays. Ticked already, it stays so.
void ArmStopAfterSong();

// What is armed: anything, "Stop after this song", the sleep timer's choice (0: Off).
bool StopArmed();
bool StopAfterSongArmed();
int SleepMinutesArmed();

// A listener of the song's ticks (SongListener): the stop follows the end of the song of
// every tick, a new song's and new times of the same song alike.
void ShowSongInStopPlan(const ShownSong& shown, const LFM::api_current_song& song,
                        int64_t seconds_left, bool new_song);

// After each change of the listener's state: the listener's own pause or play (media keys, the
// media controls, the page's controls) clears "Stop after this song"; their pause or stop ends
// the sleep timer too. The program's own fade and pause are not the listener's.
void NoteListenerForStopPlan();

// From the machine's sleep handler, before the stream is rejoined: asleep, nothing is judged; on
// waking, a stop that fell due during the sleep pauses the player at once.
void NoteSleepForStopPlan(bool going_to_sleep);

// What is armed, as the title bar tells it: "stops after this song", "stops in 12:34" while the
// sleep timer counts (h:mm:ss from an hour up), "" when nothing is armed.
std::string StopNote();
// The text for an armed one-shot and the sleep timer's whole seconds left (negative: off).
std::string StopNoteText(bool after_song, int64_t sleep_seconds_left);

// Where the listener hears the song end, in microseconds of the service clock (the tracker's
// reckoning): its ends_at plus `delay` seconds. -1 when it has none: the record names no song, its
// end is unreadable, or the end lies more than FarAheadSeconds after `clock_us` (when known).
int64_t ListenerEndMicroseconds(const LFM::api_current_song& song, int64_t clock_us, int64_t delay);
