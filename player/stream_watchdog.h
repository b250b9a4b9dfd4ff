// Keeps the station's stream playing through outages without changing the player page's text:
// a script that the web view adds to every document it loads watches the page's audio element
// and loads its source again when the stream has died; when the web engine's process dies, the
// player page is loaded again.
#pragma once

#include <string>

// Adds the watchdog to web view `control` for every document loaded from now on, and has the
// player page loaded again into it after its web process ended unexpectedly. While the listener
// listens it also follows the sound server, and rejoins the stream when the engine's sound no
// longer reaches it. Call it once per web view, before LoadPlayerPage; nothing when there is no
// such control.
void InstallStreamWatchdog(int control);

// Whether the sound is missing while the listener listens and the player brings it back: the page
// says so (an outage, a frozen stream, a reload), the engine's process ended and no page of a new
// one has reported yet, or the engine's stream, which played at the sound server since the page
// was loaded, is gone from there (or the server is). Never while the listener pauses or the
// stream is let go for the machine's sleep, nor for a station's own silence.
bool SoundMissing();
// `on_change` runs each time SoundMissing() changes.
void FollowSoundMissing(void (*on_change)(bool missing));

// A page that brings its engine down again and again, each time within 30 s of being loaded,
// would only keep spawning engine processes: from the QuickCrashLimit-th such crash in a row on,
// the page is loaded again only after a pause that doubles with every further one, from
// FirstCrashPauseMs up to LongestCrashPauseMs, for as long as the program runs. A page that keeps
// its engine for 30 s starts afresh.
constexpr int QuickCrashLimit = 5;
constexpr int FirstCrashPauseMs = 10 * 1000;
constexpr int LongestCrashPauseMs = 5 * 60 * 1000;

// The pause before the page is loaded again after `quick_crashes` quick crashes in a row; 0: at
// once.
int CrashReloadPauseMs(int quick_crashes);

// The web engine's process grows while it plays, by a few MiB an hour in the engine's own
// allocator, and only a new process starts from its floor again: a fresh pipeline in the same
// process keeps what the old one grew. Ends the engine's process, as a crash does, once it has
// held the page for `seconds` (at the program's time scale); the crash handling then loads the
// page into a new one, which keeps the listener's pause, volume and muting. True when it did;
// nothing while a crash is being handled.
bool RenewEngineOlderThan(int seconds);
// Whether the engine's process has held the page that long, no crash being handled.
bool EngineOlderThan(int seconds);
// The watched view's page now runs in a new engine that took over without a crash
// (player/engine_handover.h): its age counts from now.
void NoteEngineHandedOver();

// Called when the engine's process is gone, before the page is loaded into a new one: the
// hand-over (player/engine_handover.h) drops a successor under way. nullptr: nothing is called.
using EngineGoneHandler = void (*)();
void SetEngineGoneHandler(EngineGoneHandler handler);

// The watchdog's script for a page loaded into a new engine that keeps the listener's state
// `resume` (ListenerStateForNewPage()), at the program's time scale.
std::string WatchdogScript(const std::string& resume);

// The sound path: the element may play on while its sound reaches no sound server, or reaches it
// as exact digital silence. While in doubt (an event of the sound server on the engine's stream,
// or a spot check every 5 s while the page says it plays) the path is looked at once a second (a
// look) until it has its answer: the engine's playback stream must be at the server and not
// corked; after SoundMissingChecks looks without it the stream is rejoined (the server dropped it:
// a reload brings it back). And while a peak meter hears that stream and the listener would hear
// it, SilenceChecks looks in a row without sound count as the stream lost too (seen in a new
// engine after the old one was killed). A rejoin's stream gets RejoinGraceChecks looks to appear.
// When a rejoin brought nothing back, the page must answer a script, or its engine is restarted:
// a new pipeline that starts while its sound server drops its stream can block the engine's page
// for good (nothing of the page runs any more, its watchdog included, and it goes on reporting
// that it plays). A station may truly send silence: a stream still silent after a rejoin, from a
// page that answers, is the station's silence, and its silences are not rejoined again (sound
// heard in between included) until a new engine plays. When the server went away and came back,
// the engine's process keeps its connection to the old one and its new streams go nowhere: the
// engine is restarted too.
constexpr int SoundMissingChecks = 3;
constexpr int SilenceChecks = 6;
constexpr int RejoinGraceChecks = 10;

// What one look saw.
struct SoundPathLook {
  bool listening = false;  // the page says it plays, and the sound server answers
  bool at_server = false;  // the engine's stream is there and not corked
  bool judged = false;     // a peak meter hears that stream, and the listener would hear it
  bool sound = false;      // the meter heard sound since the last look
};

// What the looks so far left.
struct SoundPathWatch {
  int missing = 0;                // looks without the stream; below 0, a rejoin's grace
  bool rejoined = false;          // asked for since the stream was last at the server
  int silent = 0;                 // judged looks in a row without sound
  bool rejoined_unheard = false;  // asked for since sound was last heard
  bool silence_accepted = false;  // silent after a rejoin, from a page that answers: the station's
};

enum class SoundPathAction { None, Rejoin, Restart };

// Judges one look: the stream rejoined, the engine restarted, or nothing. `page_answers` is asked
// (it may wait a few seconds) whether the page still runs, when a rejoin brought nothing back.
SoundPathAction JudgeSoundPath(SoundPathWatch* watch, const SoundPathLook& look,
                               bool (*page_answers)());
