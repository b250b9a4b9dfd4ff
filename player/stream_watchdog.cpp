#include "player/stream_watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/time_scale.h"
#include "desktop/sound_server.h"
#include "ids/ids.h"
#include "player/listener.h"
#include "player/player_page.h"
#include "toolkit/controls.h"
#include "toolkit/events.h"
#include "toolkit/webview.h"

// The watchdog's script (resources/scripts/stream_watchdog.js), embedded at build time: a function
// of the program's settings.
extern const unsigned char StreamWatchdogScript[];
extern const size_t StreamWatchdogScriptSize;

namespace {

// A crash this soon after the page was loaded counts as a quick one.
constexpr auto QuickCrash = std::chrono::seconds(30);

int WatchedControl = 0;
bool Reloading = false;
bool ReloadAgain = false;
bool CrashReported = false;  // the watchdog's timer runs to judge it
bool Pausing = false;
int QuickCrashes = 0;
EngineGoneHandler OnEngineGone = nullptr;  // SetEngineGoneHandler
std::chrono::steady_clock::time_point LastReload;
std::chrono::steady_clock::time_point EngineBorn;  // when the engine's process got the page

// What the sound path's watch below is told of the engine's process.
void NoteEngineGone();
void NoteNewEngine();

}  // namespace

// The watchdog's script called with the program's time scale and the listener's state to take
// over ("null": the page's own start).
std::string WatchdogScript(const std::string& resume) {
  return std::string(reinterpret_cast<const char*>(StreamWatchdogScript),
                     StreamWatchdogScriptSize) +
         "({\"scale\": " + std::to_string(ProgramTimeScale()) + ", \"resume\": " + resume + "});";
}

namespace {

// Loads the player page into the watched view, in a new engine after the last one ended: the page
// keeps the listener's pause, volume and muting. Loading dispatches events, so the engine may crash
// again meanwhile: true when it did, to be judged once the load has returned.
bool LoadPageAgain() {
  Reloading = true;
  ReloadAgain = false;
  LastReload = EngineBorn = std::chrono::steady_clock::now();
  NoteNewEngine();
  SetWebViewUserScript(WatchedControl, WatchdogScript(ListenerStateForNewPage()));
  LoadPlayerPage(WatchedControl);
  Reloading = false;
  return ReloadAgain;
}

// Judges a crash: the page is loaded again at once, or after a pause when the crashes come
// quickly one after the other.
void OnCrash() {
  do {
    const auto now = std::chrono::steady_clock::now();
    QuickCrashes = now - LastReload < QuickCrash ? QuickCrashes + 1 : 0;
    if (const int pause = CrashReloadPauseMs(QuickCrashes); pause > 0) {
      Pausing = true;
      StartTimer(MainWindow, WatchdogTimer, pause / ProgramTimeScale());
      return;
    }
  } while (LoadPageAgain());
  HoldWishesForNewPage(false);
}

// The watchdog's timer: a crash to judge, or the pause after quick crashes is over. The page is
// loaded from a timer of its own, never from a posted event's dispatch, so that the redraws
// posted meanwhile run while it loads.
void OnWatchdogTimer() {
  StopTimer(MainWindow, WatchdogTimer);
  if (Pausing) {
    Pausing = false;
    if (LoadPageAgain())
      OnCrash();
    else
      HoldWishesForNewPage(false);
  } else if (CrashReported) {
    CrashReported = false;
    OnCrash();
  }
}

// Runs while the view reports the end of its process: the page is loaded from the event loop.
void OnWebProcessGone() {
  if (Reloading) {
    ReloadAgain = true;
    return;
  }
  NoteEngineGone();
  if (Pausing || CrashReported) return;  // the page is loaded when the timer runs
  CrashReported = true;
  if (OnEngineGone) OnEngineGone();
  HoldWishesForNewPage(true);
  StartTimer(MainWindow, WatchdogTimer, 1);
}

// The sound path (JudgeSoundPath), looked at once a second only while in doubt: after an event of
// the sound server on the engine's stream (it came, went, moved, was muted; the connection was
// lost or made), and at a spot check every SpotCheckMs while the listener listens, as a path may
// fall silent without any event. The peak meter reads while in doubt. The doubt ends with its
// answer: the stream at the server and heard there (or not the watch's to judge: the listener's
// own silence, no meter), the listener not listening, or the station's own silence accepted. The
// crash handling above loads the page into a restarted engine.
constexpr int SoundPathLookMs = 1000;
constexpr int SpotCheckMs = 5000;
constexpr int PageAnswerMs = 3000;
SoundPathWatch Watch;
bool Doubting = false;
unsigned long HeardBefore = 0;  // EngineSoundHeard() at the last look
bool PathWasUp = false;         // the engine's stream played at the server since the page loaded
bool EngineGone = false;        // the engine's process ended, and no page of a new one reported
bool ToldMissing = false;       // SoundMissing() as last told
void (*SoundMissingChanged)(bool) = nullptr;

bool PageAnswers() {
  return RunWebViewScript(WatchedControl, "true", nullptr, PageAnswerMs);
}

// The listener listens, and the stream is not let go for the machine's sleep.
bool Listening() {
  return ListenerPlays() && Listener.sound != PageSound::Dropped;
}

void TellSoundMissing() {
  const bool missing = SoundMissing();
  if (missing == ToldMissing) return;
  ToldMissing = missing;
  if (SoundMissingChanged) SoundMissingChanged(missing);
}

void CalmSoundPath() {
  Doubting = false;
  MeterEngineStream(false);
  if (Listening() && EngineStreamPlaying()) {
    StartTimer(MainWindow, SoundPathTimer, SpotCheckMs / ProgramTimeScale());
  } else {
    StopTimer(MainWindow, SoundPathTimer);
  }
}

void DoubtSoundPath() {
  if (Doubting) return;
  Doubting = true;
  HeardBefore = EngineSoundHeard();
  MeterEngineStream(true);
  StartTimer(MainWindow, SoundPathTimer, SoundPathLookMs);
}

void LookAtSoundPath() {
  const unsigned long heard = EngineSoundHeard();
  SoundPathLook look;
  look.listening = Listening() && SoundServerConnected();
  look.at_server = EngineStreamPlaying();
  // The listener's own silence is none of the watch's business: muted or at volume 0 in the page
  // (the server mutes the stream then, and the meter leaves that out itself), or the program's
  // fade under way.
  look.judged = EngineStreamMetered() && !Listener.muted && Listener.volume > 0 && !FadeUnderway();
  look.sound = heard != HeardBefore;
  HeardBefore = heard;
  switch (JudgeSoundPath(&Watch, look, PageAnswers)) {
    case SoundPathAction::Rejoin:
      ReloadLostSound();
      break;
    case SoundPathAction::Restart:
      RestartWebViewProcess(WatchedControl);
      break;
    case SoundPathAction::None:
      break;
  }
  if (!look.listening || (look.at_server && (look.sound || !look.judged || Watch.silence_accepted)))
    CalmSoundPath();
}

void OnSoundPathTimer() {
  if (Doubting) {
    LookAtSoundPath();
  } else if (Listening()) {
    DoubtSoundPath();  // the spot check
  } else {
    StopTimer(MainWindow, SoundPathTimer);
  }
}

void OnSoundServerChange() {
  if (EngineStreamPlaying()) PathWasUp = true;
  TellSoundMissing();
  if (Listening()) DoubtSoundPath();
}

// The meter heard sound: the answer may come before the next look.
void OnEngineSoundHeard() {
  if (Doubting) LookAtSoundPath();
}

void OnSoundServerBack() {
  if (!ListenerPlays()) return;
  Watch.missing = -RejoinGraceChecks;
  Watch.silent = 0;
  Watch.silence_accepted = false;
  RestartWebViewProcess(WatchedControl);
}

// Each report of the page: a page in a new engine has reported, and the sound may have come or
// gone.
void OnPageSound() {
  EngineGone = false;
  TellSoundMissing();
  if (!Listening() && !Doubting) StopTimer(MainWindow, SoundPathTimer);
}

// The engine's process ended: the sound is gone until its page reports from a new one.
void NoteEngineGone() {
  EngineGone = true;
  TellSoundMissing();
}

// The page goes into a new engine: its stream is new to the sound server, and a station's silence
// heard by the old one proves nothing of the new one's path.
void NoteNewEngine() {
  PathWasUp = false;
  Watch.silence_accepted = false;
}

}  // namespace

SoundPathAction JudgeSoundPath(SoundPathWatch* watch, const SoundPathLook& look,
                               bool (*page_answers)()) {
  SoundPathWatch& w = *watch;
  if (look.sound) w.rejoined_unheard = false;
  if (!look.listening) {
    w.missing = w.silent = 0;
    w.rejoined = false;
    return SoundPathAction::None;
  }
  bool silent = false;
  if (look.at_server) {
    w.silent = look.judged && !look.sound ? w.silent + 1 : 0;
    silent = w.silent >= SilenceChecks && !w.silence_accepted;
    if (!silent) {
      w.missing = 0;
      w.rejoined = false;
      return SoundPathAction::None;
    }
  } else {
    w.silent = 0;
  }
  if (!silent && ++w.missing < SoundMissingChecks) return SoundPathAction::None;
  w.missing = -RejoinGraceChecks;
  w.silent = 0;
  const bool again = silent ? w.rejoined_unheard : w.rejoined;
  if (again && !page_answers()) {
    w.rejoined = false;
    return SoundPathAction::Restart;
  }
  if (silent && again) {
    w.silence_accepted = true;
    return SoundPathAction::None;
  }
  w.rejoined = w.rejoined_unheard = true;
  return SoundPathAction::Rejoin;
}

int CrashReloadPauseMs(int quick_crashes) {
  if (quick_crashes < QuickCrashLimit) return 0;
  int pause = FirstCrashPauseMs;
  for (int i = QuickCrashLimit; i < quick_crashes && pause < LongestCrashPauseMs; ++i) pause *= 2;
  return std::min(pause, LongestCrashPauseMs);
}

bool EngineOlderThan(int seconds) {
  if (!WatchedControl || Reloading || Pausing || CrashReported) return false;
  const auto age = std::chrono::steady_clock::now() - EngineBorn;
  return age >= std::chrono::milliseconds(int64_t{seconds} * 1000 / ProgramTimeScale());
}

void SetEngineGoneHandler(EngineGoneHandler handler) {
  OnEngineGone = handler;
}

void NoteEngineHandedOver() {
  EngineBorn = std::chrono::steady_clock::now();
}

bool RenewEngineOlderThan(int seconds) {
  if (!EngineOlderThan(seconds)) return false;
  RestartWebViewProcess(WatchedControl);
  return true;
}

void InstallStreamWatchdog(int control) {
  if (!ControlExists(control)) return;
  WatchedControl = control;
  EngineBorn = std::chrono::steady_clock::now();
  SetWebViewUserScript(control, WatchdogScript("null"));
  SetWebViewCrashHandler(control, OnWebProcessGone);
  BindTimerEvent(OnWatchdogTimer, MainWindow, WatchdogTimer);
  BindTimerEvent(OnSoundPathTimer, MainWindow, SoundPathTimer);
  FollowPageSound(OnPageSound);
  WatchSoundServer(OnSoundServerBack, OnSoundServerChange, OnEngineSoundHeard);
}

bool SoundMissing() {
  if (!Listening()) return false;
  if (EngineGone || Listener.sound == PageSound::Missing) return true;
  return Listener.sound == PageSound::Playing && PathWasUp &&
         !(SoundServerConnected() && EngineStreamPlaying());
}

void FollowSoundMissing(void (*on_change)(bool missing)) {
  SoundMissingChanged = on_change;
}
