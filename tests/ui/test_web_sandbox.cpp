// The web engine's confinement, in the real engine against the local station: its content
// process runs under bubblewrap in namespaces of its own while the stream plays and heals, and
// every permission a page can ask for is refused.
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "ids/ids.h"
#include "player/stream_watchdog.h"
#include "player_support.h"
#include "toolkit/testing.h"
#include "toolkit/webview.h"
#include "ui_support.h"

namespace {

struct Process {
  int pid = 0;
  int parent = 0;
  std::string name;  // as the kernel keeps it: at most 15 characters
};

std::vector<Process> AllProcesses() {
  std::vector<Process> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    Process process;
    process.pid = std::atoi(stat.c_str());
    process.name = stat.substr(open + 1, close - open - 1);
    std::sscanf(stat.c_str() + close + 1, " %*c %d", &process.parent);
    processes.push_back(process);
  }
  return processes;
}

// The names of the processes from `pid` up to (not including) this one; empty when `pid` does
// not descend from this process.
std::vector<std::string> AncestryBelowUs(const std::vector<Process>& processes, int pid) {
  std::vector<std::string> names;
  for (int at = pid; at > 1;) {
    const Process* found = nullptr;
    for (const Process& process : processes)
      if (process.pid == at) found = &process;
    if (!found) return {};
    if (found->pid == getpid()) return names;
    names.push_back(found->name);
    at = found->parent;
  }
  return {};
}

// The engine's content processes that descend from this process, with the names of their
// ancestors below it.
std::vector<std::pair<int, std::vector<std::string>>> ContentProcesses() {
  std::vector<std::pair<int, std::vector<std::string>>> found;
  const std::vector<Process> processes = AllProcesses();
  for (const Process& process : processes) {
    if (process.name != "WebKitWebProces") continue;
    std::vector<std::string> ancestry = AncestryBelowUs(processes, process.pid);
    if (!ancestry.empty()) found.emplace_back(process.pid, ancestry);
  }
  return found;
}

std::string Namespace(int pid, const char* kind) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + std::string(kind),
                                       error)
      .string();
}

class WebSandboxTest : public LocalStationTest {
 protected:
  void TearDown() override {
    CloseAllWindows();
    if (stream_stopped_) StationCommand(station, "stream-start");
  }
  bool stream_stopped_ = false;
};

TEST_F(WebSandboxTest, ContentProcessRunsInBubblewrapWhileTheStreamPlaysAndHeals) {
  ASSERT_TRUE(OpenPlayerWindow(true));
  ASSERT_TRUE(SetWebViewHtml(WebPlayer, PlayerPageOnPort(station.stream_port)));
  ASSERT_TRUE(PlaysWithin(15000));
  EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(
      webkit_web_view_get_context(WEBKIT_WEB_VIEW(WebViewWidget(WebPlayer)))));

  auto content = ContentProcesses();
  ASSERT_FALSE(content.empty()) << "no content process of the engine below this one";
  for (const auto& [pid, ancestry] : content) {
    std::string chain;
    for (const std::string& name : ancestry) chain += name + " < ";
    SCOPED_TRACE("content process " + std::to_string(pid) + ": " + chain + "this process");
    EXPECT_NE(std::find(ancestry.begin(), ancestry.end(), "bwrap"), ancestry.end());
    for (const char* kind : {"pid", "net", "mnt", "uts"}) {
      EXPECT_FALSE(Namespace(pid, kind).empty()) << kind;
      EXPECT_NE(Namespace(pid, kind), Namespace(getpid(), kind)) << kind;
    }
  }

  // The stream goes away and comes back; the page, confined, plays it again.
  stream_stopped_ = true;
  ASSERT_TRUE(StationCommand(station, "stream-stop"));
  bool stopped = false;
  for (int waited = 0; waited < 15000 && !stopped; waited += 1000) stopped = !Advancing();
  EXPECT_TRUE(stopped);
  ASSERT_TRUE(StationCommand(station, "stream-start"));
  stream_stopped_ = false;
  EXPECT_TRUE(PlaysWithin(15000));
}

// Every permission request that reaches the web view, by the name of its kind.
gboolean OnPermissionRequestSeen(GSignalInvocationHint*, guint, const GValue* values,
                                 gpointer names) {
  GObject* request = static_cast<GObject*>(g_value_get_object(&values[1]));
  static_cast<std::vector<std::string>*>(names)->push_back(G_OBJECT_TYPE_NAME(request));
  return TRUE;
}

// The page asks for what pages can ask for. The player's document has no origin of its own, so
// the engine itself refuses it location, notifications and storage access, and offers it no
// camera, microphone or clipboard; what it does ask the view for, pointer lock after a click,
// the engine would grant by default.
TEST_F(WebSandboxTest, PermissionRequestsAreRefused) {
  ASSERT_TRUE(OpenPlayerWindow(false));
  ASSERT_TRUE(SetWebViewHtml(WebPlayer, PlayerPageOnPort(station.stream_port)));
  std::vector<std::string> requests;
  const guint signal = g_signal_lookup("permission-request", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook =
      g_signal_add_emission_hook(signal, 0, OnPermissionRequestSeen, &requests, nullptr);
  PageValue(
      "window.outcomes = {}; "
      "function note(what, value) { outcomes[what] = String(value); } "
      "function ask(what, call) { try { call().then(function (value) { "
      "note(what, value === undefined ? 'allowed' : value); }, function (e) { "
      "note(what, e.name); }); } catch (e) { note(what, 'unavailable'); } } "
      "try { navigator.geolocation.getCurrentPosition(function () { note('location', 'allowed'); "
      "}, function (e) { note('location', e.code === e.PERMISSION_DENIED ? 'denied' : e.code); "
      "}); } catch (e) { note('location', 'unavailable'); } "
      "ask('notifications', function () { return Notification.requestPermission(); }); "
      "ask('microphone', function () { "
      "return navigator.mediaDevices.getUserMedia({audio: true}); }); "
      "ask('camera', function () { return navigator.mediaDevices.getUserMedia({video: true}); }); "
      "ask('clipboard', function () { return navigator.clipboard.readText(); }); "
      "ask('storage', function () { return document.requestStorageAccess(); }); "
      "document.addEventListener('pointerlockchange', function () { note('pointer', "
      "document.pointerLockElement ? 'locked' : 'unlocked'); }); "
      "document.addEventListener('pointerlockerror', function () { note('pointer', 'refused'); }); "
      "window.clicks = 0; "
      "document.body.addEventListener('click', function () { "
      "clicks += 1; document.body.requestPointerLock(); }); true");
  // A click that comes before the view takes input is lost: click until the page has one.
  for (int tries = 0; tries < 10 && PageValue("clicks > 0") != "true"; ++tries) {
    EXPECT_TRUE(ClickWindow(170 + 300, 154 + 20, 1));
    PageBecomes("clicks > 0", 1000);
  }
  EXPECT_TRUE(PageBecomes("Object.keys(outcomes).length === 7", 5000))
      << PageValue("JSON.stringify(outcomes)");
  g_signal_remove_emission_hook(signal, hook);
  const double clicks = PageNumber("clicks");
  ASSERT_GE(clicks, 1) << "no click reached the page";

  const std::vector<std::pair<const char*, const char*>> expected = {
      {"location", "denied"},    {"notifications", "denied"},  {"microphone", "unavailable"},
      {"camera", "unavailable"}, {"clipboard", "unavailable"}, {"storage", "NotAllowedError"},
      {"pointer", "refused"},
  };
  for (const auto& [what, outcome] : expected)
    EXPECT_EQ(PageValue("outcomes['" + std::string(what) + "']"), outcome) << what;
  // One request for each click the page took, each of them pointer lock.
  EXPECT_EQ(requests, std::vector<std::string>(static_cast<size_t>(clicks),
                                               "WebKitPointerLockPermissionRequest"));
}

}  // namespace
