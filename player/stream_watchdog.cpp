#include "player/stream_watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "ids/ids.h"
#include "platform/controls.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/sound_server.h"
#include "platform/webview.h"
#include "player/listener.h"
#include "player/player_page.h"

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
std::chrono::steady_clock::time_point LastReload;
std::chrono::steady_clock::time_point EngineBorn;  // when the engine's process got the page

// The watchdog's script called with the program's time scale and the listener's state to take
// over ("null": the page's own start).
std::string WatchdogScript(const std::string& resume) {
  return std::string(reinterpret_cast<const char*>(StreamWatchdogScript),
                     StreamWatchdogScriptSize) +
         "({\"scale\": " + std::to_string(ProgramTimeScale()) + ", \"resume\": " + resume + "});";
}

// Loads the player page into the watched view, in a new engine after the last one ended: the page
// keeps the listener's pause, volume and muting. Loading dispatches events, so the engine may crash
// again meanwhile: true when it did, to be judged once the load has returned.
bool LoadPageAgain() {
  Reloading = true;
  ReloadAgain = false;
  LastReload = EngineBorn = std::chrono::steady_clock::now();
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
  if (Pausing || CrashReported) return;  // the page is loaded when the timer runs
  CrashReported = true;
  HoldWishesForNewPage(true);
  StartTimer(MainWindow, WatchdogTimer, 1);
}

// The sound path, watched once a second (JudgeSoundPath); the crash handling above loads the page
// into a restarted engine.
constexpr int SoundPathCheckMs = 1000;
constexpr int PageAnswerMs = 3000;
SoundPathWatch Watch;
unsigned long HeardBefore = 0;  // EngineSoundHeard() at the last look

bool PageAnswers() {
  return RunWebViewScript(WatchedControl, "true", nullptr, PageAnswerMs);
}

void OnSoundPathCheck() {
  const unsigned long heard = EngineSoundHeard();
  SoundPathLook look;
  look.listening = ListenerPlays() && SoundServerConnected();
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
}

void OnSoundServerBack() {
  if (!ListenerPlays()) return;
  Watch.missing = -RejoinGraceChecks;
  Watch.silent = 0;
  RestartWebViewProcess(WatchedControl);
}

}  // namespace

SoundPathAction JudgeSoundPath(SoundPathWatch* watch, const SoundPathLook& look,
                               bool (*page_answers)()) {
  SoundPathWatch& w = *watch;
  if (look.sound) w.rejoined_unheard = w.silence_accepted = false;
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

bool RenewEngineOlderThan(int seconds) {
  if (!WatchedControl || Reloading || Pausing || CrashReported) return false;
  const auto age = std::chrono::steady_clock::now() - EngineBorn;
  if (age < std::chrono::milliseconds(int64_t{seconds} * 1000 / ProgramTimeScale())) return false;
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
  BindTimerEvent(OnSoundPathCheck, MainWindow, SoundPathTimer);
  StartTimer(MainWindow, SoundPathTimer, SoundPathCheckMs);
  WatchSoundServer(OnSoundServerBack);
}
