/*
 * Lets UI tests play a stream in a web view, click in its window and read the page's state by
 * script. OpenPlayerWindow comes before the page and click helpers, which use WebPlayer and the
 * window's X id; the page checks all read through PageValue. The relay is a process of its own
 * that reports through files in a temporary folder: StartFreezeRelay fills the FreezeRelay whose
 * pid and folder the other relay functions use, up to StopFreezeRelay.
 */
#include "player_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "../support/temp_folder.h"
#include "../support/time_factor.h"
#include "ids/ids.h"
#include "player/player_page.h"
#include "player/stream_watchdog.h"
#include "toolkit/controls.h"
#include "toolkit/webview.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

std::string Quoted(const std::string& text) {
  // The text must hold no single quote of its own, which would end the shell's quoting early.
  return "'" + text + "'";
}

// A bound on how soon the page plays, times TEST_TIME_FACTOR.
int TimeBound(int ms) {
  return ms * TestTimeFactor();
}

}  // namespace

bool StationCommand(const LocalStation& station, const std::string& command) {
  return ShellWhilePumping(station.CommandLine(command) + " >/dev/null") == 0;
}

bool StartFreezeRelay(int target_port, FreezeRelay* relay) {
  relay->folder = NewTempFolder("/tmp", "ormelund-relay");
  if (relay->folder.empty()) return false;
  // The trailing & lets the shell return while the script runs on, so its pid and port come back
  // through files.
  Shell("python3 " + Quoted(std::string(TEST_SOURCE_DIR) + "/support/freeze_relay.py") + " " +
        std::to_string(target_port) + " " + Quoted(relay->folder) + " " + std::to_string(getpid()) +
        " </dev/null >/dev/null 2>&1 &");
  PumpUntil([&] { return std::filesystem::exists(relay->folder + "/port"); }, 5000);
  for (auto [name, value] : {std::pair{"/pid", &relay->pid}, std::pair{"/port", &relay->port}}) {
    if (FILE* file = std::fopen((relay->folder + name).c_str(), "r")) {
      // A file that cannot be opened leaves its field as it was; one without a number sets it to
      // 0, which fails the check below.
      if (std::fscanf(file, "%d", value) != 1) *value = 0;
      std::fclose(file);
    }
  }
  return relay->port > 0 && relay->pid > 0;
}

void FreezeRelayConnections(const FreezeRelay& relay) {
  // kill with pid 0 would signal the test's whole process group, itself included.
  if (relay.pid > 0) kill(relay.pid, SIGUSR1);
}

std::vector<std::string> RelayRequests(const FreezeRelay& relay) {
  std::vector<std::string> lines;
  if (FILE* file = std::fopen((relay.folder + "/requests").c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
      std::string text = line;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      lines.push_back(text);
    }
    std::fclose(file);
  }
  return lines;
}

void StopFreezeRelay(FreezeRelay* relay) {
  if (relay->pid > 0) kill(relay->pid, SIGTERM);
  RemoveTempFolder(relay->folder);
  *relay = {};
}

std::string PlayerPageOnPort(int port) {
  std::string page = BuildPlayerPage("127.0.0.1");
  size_t at = page.find(":8000/");
  // Six is the length of ":8000/"; port 9001 makes it ":9001/". A page without that text comes
  // back as built.
  if (at != std::string::npos) page.replace(at, 6, ":" + std::to_string(port) + "/");
  return page;
}

bool OpenPlayerWindow(bool watchdog) {
  if (!OpenWindow(MainWindow, 0, 0, 730, 195, "Ormelund-Radio player test")) return false;
  if (!CreateWebView(WebPlayer, 170, 154, 558, 40, "")) return false;
  if (watchdog) InstallStreamWatchdog(WebPlayer);
  ShowWindow(MainWindow);
  return PumpUntil([] { return MainWindowXid() != 0; }, 5000);
}

bool ClickWindow(int x, int y, int button) {
  return ShellWhilePumping("xdotool mousemove --window " + std::to_string(MainWindowXid()) + " " +
                           std::to_string(x) + " " + std::to_string(y) + " click " +
                           std::to_string(button)) == 0;
}

std::string PageValue(const std::string& script) {
  std::string value;
  return RunWebViewScript(WebPlayer, script, &value) ? value : "";
}

double PageNumber(const std::string& script) {
  std::string value = PageValue(script);
  return value.empty() ? -1 : std::strtod(value.c_str(), nullptr);
}

bool PageBecomes(const std::string& condition, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeBound(ms));
  for (;;) {
    // Tested before the clock, so the condition is read at least once, and once more after the
    // last wait.
    if (PageValue(condition) == "true") return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    PumpEvents(100);
  }
}

bool Advancing() {
  double before = PageNumber("audio.currentTime");
  PumpEvents(1000);
  // A second of waiting must bring more than half a second of playback: from 12.0, 12.4 fails and
  // 12.9 passes.
  return PageValue("audio.paused") == "false" && PageNumber("audio.currentTime") > before + 0.5;
}

bool PlaysWithin(int ms) {
  ms = TimeBound(ms);
  // Counts tries of about a second each, not the clock: a bound of 2500 ms allows three.
  for (int waited = 0; waited < ms; waited += 1000)
    if (Advancing()) return true;
  // What the element was doing, for the failure's report.
  std::fprintf(stderr, "playback did not advance within %d ms: %s\n", ms,
               PageValue("JSON.stringify({paused: audio.paused, time: audio.currentTime, "
                         "ready: audio.readyState, network: audio.networkState, "
                         "error: audio.error && audio.error.code, counts: window.counts})")
                   .c_str());
  return false;
}
