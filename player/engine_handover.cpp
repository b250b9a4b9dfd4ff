#include "player/engine_handover.h"

#include <chrono>
#include <string>

#include "base/json.h"
#include "ids/ids.h"
#include "player/listener.h"
#include "player/player_page.h"
#include "player/stream_watchdog.h"
#include "toolkit/webview.h"

namespace {

// Ready once its element has played a second without a pause: the stream joined and its
// pipeline past its start, so that the hand-over costs nothing heard. With it, how far it plays
// behind the stream (the watchdog script's measure).
constexpr const char* ReadyQuestion =
    "(function () { var a = document.getElementById('stream');"
    " var lag = window[Symbol.for('ormelund-radio.lag')];"
    " return {ready: !!a && !a.paused && a.readyState >= 3 && a.currentTime >= 1,"
    " lag: lag ? lag() : null}; })()";
constexpr const char* LagQuestion =
    "(function () { var lag = window[Symbol.for('ormelund-radio.lag')];"
    " return lag ? lag() : null; })()";
constexpr int LagAnswerMs = 500;

// The new engine plays behind the old one by the difference of their lags: at the hand-over the
// listener would hear that much again. Up to this much is let through: the lags are measured from
// the elements' events, which come up to about 0.2 s late under load (the jumps heard were 0.2 s
// off the lags' difference at most).
constexpr double MostHeardTwiceSeconds = 0.25;

// Longer than a hand-over takes (the lead, and a new song that comes late): dropped.
constexpr auto LongestLife = std::chrono::seconds(40);

bool Underway = false;
std::chrono::steady_clock::time_point Since;
bool Ready = false;
double Lag = 0;       // the successor's, at its last answer
bool Asking = false;  // a question to the successor is in flight

// A number of a script's JSON answer; false when it is none.
bool ReadNumber(const JsonValue* value, double* number) {
  if (!value) return false;
  if (value->type == JsonType::Float) {
    *number = value->number;
  } else if (value->type == JsonType::Integer) {
    *number = static_cast<double>(value->integer);
  } else {
    return false;
  }
  return true;
}

void OnReadyAnswer(const std::string& answer) {
  Asking = false;
  if (!Underway) return;
  JsonValue document;
  const JsonValue* ready = nullptr;
  if (ParseJson(answer, &document) && document.type == JsonType::Object)
    ready = FindMember(document, "ready");
  Ready = ready && ready->type == JsonType::Boolean && ready->boolean &&
          ReadNumber(FindMember(document, "lag"), &Lag);
}

// How much the listener would hear twice if the successor took over now; a page that does not
// say its lag counts as too much.
double HeardTwiceSeconds() {
  std::string text;
  JsonValue value;
  double old_lag = 0;
  if (!RunWebViewScript(WebPlayer, LagQuestion, &text, LagAnswerMs) || !ParseJson(text, &value) ||
      !ReadNumber(&value, &old_lag))
    return 1e9;
  return Lag - old_lag;
}

}  // namespace

void PrepareEngineSuccessor() {
  if (!EngineOlderThan(0)) return;  // a crash is being handled
  // From the first successor on, a crash of the engine drops the one under way.
  SetEngineGoneHandler(DropEngineSuccessor);
  // Its engine ended, or it waited too long for the new song: dropped.
  if (Underway && (!WebViewSuccessorLives(WebPlayer) ||
                   std::chrono::steady_clock::now() - Since > LongestLife)) {
    DropEngineSuccessor();
    return;
  }
  if (!Underway) {
    if (!CreateWebViewSuccessor(WebPlayer, WatchdogScript(ListenerStateForNewPage()))) return;
    Underway = true;
    Ready = false;
    Asking = false;  // what an earlier one was asked is never answered
    Since = std::chrono::steady_clock::now();
    LoadWebViewSuccessor(WebPlayer, BuildPlayerPage(StreamHost));
    return;
  }
  // One question at a time: a page that does not answer is not asked again meanwhile.
  if (!Asking && AskWebViewSuccessor(WebPlayer, ReadyQuestion, OnReadyAnswer)) Asking = true;
}

bool EngineSuccessorUnderway() {
  return Underway;
}

bool EngineSuccessorReady() {
  return Underway && Ready && WebViewSuccessorLives(WebPlayer);
}

bool HandOverToEngineSuccessor() {
  if (!EngineSuccessorReady() || !EngineOlderThan(0) ||
      HeardTwiceSeconds() > MostHeardTwiceSeconds || !PromoteWebViewSuccessor(WebPlayer)) {
    DropEngineSuccessor();
    return false;
  }
  Underway = Ready = false;
  NoteEngineHandedOver();
  return true;
}

void DropEngineSuccessor() {
  if (!Underway) return;
  Underway = Ready = false;
  DropWebViewSuccessor(WebPlayer);
}
