#include "player/engine_handover.h"

#include <chrono>
#include <string>

#include "ids/ids.h"
#include "platform/webview.h"
#include "player/listener.h"
#include "player/player_page.h"
#include "player/stream_watchdog.h"

namespace {

// Ready once its element has played this long without a pause: the stream joined and its
// pipeline past its start, so that the hand-over costs nothing heard.
constexpr const char* ReadyQuestion =
    "(function () { var a = document.getElementById('stream');"
    " return !!a && !a.paused && a.readyState >= 3 && a.currentTime >= 1; })()";

// Longer than a hand-over takes (the lead, and a new song that comes late): dropped.
constexpr auto LongestLife = std::chrono::seconds(40);

bool Underway = false;
std::chrono::steady_clock::time_point Since;
bool Ready = false;
int Asked = 0;  // questions without an answer yet

void OnReadyAnswer(const std::string& answer) {
  if (Asked > 0) --Asked;
  if (Underway) Ready = answer == "true";
}

}  // namespace

void PrepareEngineSuccessor() {
  if (!EngineOlderThan(0)) return;  // a crash is being handled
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
    Since = std::chrono::steady_clock::now();
    LoadWebViewSuccessor(WebPlayer, BuildPlayerPage(StreamHost));
    return;
  }
  // One question at a time: a page that does not answer is not asked again meanwhile.
  if (Asked == 0 && AskWebViewSuccessor(WebPlayer, ReadyQuestion, OnReadyAnswer)) ++Asked;
}

bool EngineSuccessorUnderway() {
  return Underway;
}

bool EngineSuccessorReady() {
  return Underway && Ready && WebViewSuccessorLives(WebPlayer);
}

bool HandOverToEngineSuccessor() {
  if (!EngineSuccessorReady() || !EngineOlderThan(0) || !PromoteWebViewSuccessor(WebPlayer)) {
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
