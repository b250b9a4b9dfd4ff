// The stream watchdog in the real engine against the local station: it changes nothing on the
// page, brings a stream back that was cut or froze or was missing at the start, keeps the
// listener's volume across a reload, and leaves a listener's pause alone. The listener's state
// as the page reports it to the program: pauses made with the page's own controls, volume
// changes, a reload that is still playing; and the program's wishes (play rejoins the stream).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "ids/ids.h"
#include "player/listener.h"
#include "player/player_page.h"
#include "player/stream_watchdog.h"
#include "player_support.h"
#include "toolkit/webview.h"
#include "ui_support.h"

namespace {

// The play/pause button of the engine's control bar, in the main window.
constexpr int PlayPauseX = 170 + 27;
constexpr int PlayPauseY = 154 + 18;

// Counts, in the page, the loads of the audio element's source and the ends of its playback from
// now on.
void CountEvents() {
  PageValue(
      "if (!window.counts) ['loadstart', 'ended'].forEach(function (name) { "
      "audio.addEventListener(name, function () { counts[name]++; }); }); "
      "window.counts = {loadstart: 0, ended: 0}; true");
}

// How many times faster the watchdog waits in the tests of outages that say so: it judges a
// stream dead after 2 s instead of 8 and tries again after a quarter of its real back-off.
// A frozen stream and the engine's crashes are judged at the real scale.
constexpr const char* OutageTimeScale = "4";

class StreamWatchdogTest : public LocalStationTest {
 protected:
  void TearDown() override {
    CloseAllWindows();
    unsetenv("ORMELUND_TIME_SCALE");
    StopFreezeRelay(&relay_);
    if (stream_stopped_) StationCommand(station, "stream-start");
  }
  static bool Open(bool watchdog, int port) {
    return OpenPlayerWindow(watchdog) && SetWebViewHtml(WebPlayer, PlayerPageOnPort(port));
  }
  // Waits for the page's first playback; counts events from then on.
  static bool PlaysAtTheStart() {
    bool plays = PlaysWithin(15000);
    CountEvents();
    return plays;
  }
  bool Stream(bool on) {
    stream_stopped_ = !on;
    return StationCommand(station, on ? "stream-start" : "stream-stop");
  }
  // The watchdogs installed from now on wait OutageTimeScale times faster.
  static void ScaleTime() { setenv("ORMELUND_TIME_SCALE", OutageTimeScale, 1); }
  bool stream_stopped_ = false;
  FreezeRelay relay_;
};

TEST_F(StreamWatchdogTest, ChangesNothingOnThePage) {
  const std::string snapshot =
      "JSON.stringify([document.documentElement.outerHTML, "
      "Object.getOwnPropertyNames(window).sort(), audio.volume, audio.paused])";
  ASSERT_TRUE(Open(false, station.stream_port));
  ASSERT_TRUE(PlaysWithin(15000));
  std::string without = PageValue(snapshot);
  InstallStreamWatchdog(WebPlayer);
  ASSERT_TRUE(SetWebViewHtml(WebPlayer, PlayerPageOnPort(station.stream_port)));
  ASSERT_TRUE(PlaysWithin(15000));
  EXPECT_EQ(PageValue(snapshot), without);
}

TEST_F(StreamWatchdogTest, KeepsTheListenersVolumeThroughAnOutage) {
  ScaleTime();
  ASSERT_TRUE(Open(true, station.stream_port));
  ASSERT_TRUE(PlaysAtTheStart());
  PageValue("subtractVolume(); subtractVolume(); true");
  EXPECT_TRUE(PageBecomes("Math.abs(audio.volume - 0.3) < 1e-3", 3000));
  double volume = PageNumber("audio.volume");
  ASSERT_TRUE(Stream(false));
  // The watchdog tries again while the stream is away.
  EXPECT_TRUE(PageBecomes("counts.ended >= 1 && counts.loadstart >= 1", 15000));
  ASSERT_TRUE(Stream(true));
  EXPECT_TRUE(PlaysWithin(12000));
  EXPECT_NEAR(PageNumber("audio.volume"), volume, 1e-3);
  PageValue("addVolume(); true");
  EXPECT_TRUE(
      PageBecomes("Math.abs(audio.volume - " + std::to_string(volume + 0.1) + ") < 1e-3", 3000))
      << PageNumber("audio.volume");
}

TEST_F(StreamWatchdogTest, LeavesTheListenersPauseThroughAnOutage) {
  ScaleTime();
  ASSERT_TRUE(Open(true, station.stream_port));
  ASSERT_TRUE(PlaysAtTheStart());
  ASSERT_TRUE(ClickWindow(PlayPauseX, PlayPauseY, 1));
  ASSERT_TRUE(PageBecomes("audio.paused", 3000));
  ASSERT_TRUE(Stream(false));
  PumpEvents(3000);  // an outage the watchdog sees, and must leave alone while paused
  ASSERT_TRUE(Stream(true));
  // Long enough for the watchdog to have reloaded a stream standing still (2 s, then 0.25 s).
  PumpEvents(4000);
  EXPECT_EQ(PageValue("audio.paused"), "true");
  EXPECT_EQ(PageValue("counts.loadstart"), "0");
  // The listener's play: the sound comes back, through the watchdog if the stream died meanwhile.
  ASSERT_TRUE(ClickWindow(PlayPauseX, PlayPauseY, 1));
  EXPECT_TRUE(PlaysWithin(12000));
}

TEST_F(StreamWatchdogTest, LoadsAFrozenStreamAgain) {
  ASSERT_TRUE(StartFreezeRelay(station.stream_port, &relay_));
  ASSERT_TRUE(Open(true, relay_.port));
  ASSERT_TRUE(PlaysAtTheStart());
  FreezeRelayConnections(relay_);
  // The stream stops without an event: playback stands still and has not ended.
  bool stopped = false;
  for (int waited = 0; waited < 15000 && !stopped; waited += 1000) stopped = !Advancing();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(PageValue("counts.ended"), "0");
  EXPECT_TRUE(PageBecomes("counts.loadstart >= 1", 12000));
  EXPECT_TRUE(PlaysWithin(10000));
  EXPECT_NEAR(PageNumber("audio.volume"), 0.5, 1e-5);
  // The reload asked for the page's own address, query and all.
  std::vector<std::string> requests = RelayRequests(relay_);
  ASSERT_GE(requests.size(), 2u);
  for (const std::string& request : requests)
    EXPECT_EQ(request, "GET /192kbps/;?type=http&nocache=7 HTTP/1.1");
}

TEST_F(StreamWatchdogTest, PlaysOnceAStreamMissingAtTheStartComes) {
  ScaleTime();
  ASSERT_TRUE(Stream(false));
  ASSERT_TRUE(Open(true, station.stream_port));
  PumpEvents(3000);  // nothing is to play while the stream is away: time in which it would have
  EXPECT_FALSE(Advancing());
  ASSERT_TRUE(Stream(true));
  EXPECT_TRUE(PlaysWithin(12000));
  EXPECT_NEAR(PageNumber("audio.volume"), 0.5, 1e-5);
}

// The web engine's content processes of this program (named WebKitWebProcess), found anywhere
// below it: in the sandbox, bwrap stands between the program and them.
std::set<pid_t> EngineProcesses() {
  std::map<pid_t, pid_t> parents;
  std::set<pid_t> content;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold blanks, the last ')' ends it.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    pid_t parent = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    const pid_t pid = std::stoi(line);
    parents[pid] = parent;
    if (name.starts_with("WebKitWebProces") && state != 'Z') content.insert(pid);
  }
  std::set<pid_t> found;
  for (pid_t pid : content) {
    for (pid_t above = parents[pid]; above > 1; above = parents[above]) {
      if (above == getpid()) {
        found.insert(pid);
        break;
      }
    }
  }
  return found;
}

// A page that brings its engine down again and again: the watchdog loads it again at once five
// times in a row, then after a pause, and goes on doing so for as long as the program runs.
class StreamWatchdogCrashTest : public testing::Test {
 protected:
  void SetUp() override {
    // Where nothing listens, on loopback: the page the watchdog loads never reaches a stream.
    saved_host_ = StreamHost;
    StreamHost = "127.0.0.3";
    ASSERT_TRUE(OpenPlayerWindow(true));
    LoadPlayerPage(WebPlayer);
  }
  void TearDown() override {
    CloseAllWindows();
    StreamHost = saved_host_;
  }
  // Kills the engine and waits for the page to be loaded again by another one; the time it took,
  // or nothing within `limit`.
  static std::optional<std::chrono::milliseconds> KillAndWaitForTheNext(
      std::chrono::milliseconds limit) {
    const std::set<pid_t> before = EngineProcesses();
    if (before.size() != 1) return std::nullopt;
    const auto killed = std::chrono::steady_clock::now();
    kill(*before.begin(), SIGKILL);
    const bool back = PumpUntil(
        [&] {
          const std::set<pid_t> now = EngineProcesses();
          return now.size() == 1 && now != before &&
                 PageValue("document.getElementById('stream') !== null") == "true";
        },
        static_cast<int>(limit.count()));
    if (!back) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 killed);
  }
  std::string saved_host_;
};

TEST_F(StreamWatchdogCrashTest, RepeatedCrashesSlowTheReloadsDownButNeverEndThem) {
  using std::chrono::milliseconds;
  ASSERT_TRUE(PumpUntil([] { return EngineProcesses().size() == 1; }, 10000));
  // The first crash counts as no quick one, then four more in a row: each loads again at once.
  for (int crash = 1; crash <= QuickCrashLimit; ++crash) {
    const auto took = KillAndWaitForTheNext(milliseconds(8000));
    ASSERT_TRUE(took) << "crash " << crash << ": the page was not loaded again";
    EXPECT_LT(*took, milliseconds(FirstCrashPauseMs)) << "crash " << crash;
  }
  // One more quick crash: loaded again after the first pause, not at once and not never.
  const auto took = KillAndWaitForTheNext(milliseconds(FirstCrashPauseMs + 15000));
  ASSERT_TRUE(took) << "the page was never loaded again";
  EXPECT_GE(*took, milliseconds(FirstCrashPauseMs));
  EXPECT_EQ(PageValue("audio.volume"), "0.5") << "the page's own script ran";
}

// The listener's state as the page reports it to the program, and the program's wishes.
int ListenerChanges = 0;
void OnListenerChange() {
  ++ListenerChanges;
}

bool ListenerBecomes(Playback playback, int ms) {
  return PumpUntil([&] { return Listener.playback == playback; }, ms);
}

class ListenerTest : public StreamWatchdogTest {
 protected:
  bool OpenWithListener() {
    Listener = {};
    ListenerChanges = 0;
    if (!OpenPlayerWindow(true)) return false;
    InstallListener(WebPlayer, OnListenerChange);
    return SetWebViewHtml(WebPlayer, PlayerPageOnPort(station.stream_port));
  }
};

TEST_F(ListenerTest, ReportsThePagesOwnControlsAndVolume) {
  ASSERT_TRUE(OpenWithListener());
  ASSERT_TRUE(PlaysAtTheStart());
  EXPECT_EQ(Listener.playback, Playback::Playing);
  EXPECT_NEAR(Listener.volume, 0.5, 1e-3);
  ASSERT_TRUE(ClickWindow(PlayPauseX, PlayPauseY, 1));
  EXPECT_TRUE(ListenerBecomes(Playback::Paused, 5000));
  ASSERT_TRUE(ClickWindow(PlayPauseX, PlayPauseY, 1));
  EXPECT_TRUE(ListenerBecomes(Playback::Playing, 5000));
  int changes = ListenerChanges;
  PageValue("subtractVolume(); true");
  EXPECT_TRUE(PumpUntil([] { return std::abs(Listener.volume - 0.4) < 1e-3; }, 3000));
  EXPECT_GT(ListenerChanges, changes);
  // A report that changes nothing is not passed on.
  changes = ListenerChanges;
  PumpEvents(2500);  // nothing is to come: the time of a few of the page's reports
  EXPECT_EQ(ListenerChanges, changes);
}

TEST_F(ListenerTest, WishesReachThePageAndPlayRejoinsTheStream) {
  ASSERT_TRUE(OpenWithListener());
  ASSERT_TRUE(PlaysAtTheStart());
  SetListenerVolume(0.3);
  EXPECT_TRUE(PumpUntil([] { return std::abs(Listener.volume - 0.3) < 1e-3; }, 3000));
  EXPECT_NEAR(PageNumber("audio.volume"), 0.3, 1e-3);
  PauseListening();
  EXPECT_TRUE(ListenerBecomes(Playback::Paused, 3000));
  EXPECT_EQ(PageValue("audio.paused"), "true");
  // Long enough for the watchdog to have judged the pause its own business, were it so.
  PumpEvents(2500);
  EXPECT_EQ(PageValue("counts.loadstart"), "0");
  Listen();
  StepVolumeUp();  // while the stream loads: a step from the listener's 0.3 all the same
  EXPECT_TRUE(ListenerBecomes(Playback::Playing, 3000));
  EXPECT_TRUE(PageBecomes("counts.loadstart >= 1", 3000)) << "play loads the stream afresh";
  // Room for the watchdog's second attempt: a load that has not played is judged after 8 s and
  // tried again a second later, which a busy machine may need.
  EXPECT_TRUE(PlaysWithin(20000));
  EXPECT_NEAR(PageNumber("audio.volume"), 0.4, 1e-3);
  StopListening();
  EXPECT_TRUE(ListenerBecomes(Playback::Stopped, 3000));
  EXPECT_EQ(PageValue("audio.paused"), "true");
  PauseListening();  // stopped stays stopped
  PumpEvents(1500);  // nothing is to happen: time in which the pause would have reached the page
  EXPECT_EQ(Listener.playback, Playback::Stopped);
  TogglePlayback();
  EXPECT_TRUE(ListenerBecomes(Playback::Playing, 3000));
  EXPECT_TRUE(PlaysWithin(20000));
  TogglePlayback();
  EXPECT_TRUE(ListenerBecomes(Playback::Paused, 3000));
  TogglePlayback();
  EXPECT_TRUE(ListenerBecomes(Playback::Playing, 3000));
  ToggleMute();
  EXPECT_TRUE(PumpUntil([] { return Listener.muted; }, 3000));
  EXPECT_EQ(PageValue("audio.muted"), "true");
  ToggleMute();
  EXPECT_TRUE(PumpUntil([] { return !Listener.muted; }, 3000));
  StepVolumeUp();
  EXPECT_TRUE(PumpUntil([] { return std::abs(Listener.volume - 0.5) < 1e-3; }, 3000));
  StepVolumeDown();
  StepVolumeDown();
  EXPECT_TRUE(PumpUntil([] { return std::abs(Listener.volume - 0.3) < 1e-3; }, 3000));
  EXPECT_NEAR(PageNumber("audio.volume"), 0.3, 1e-3);
}

// The machine's wishes: dropped before a sleep, the stream stays let go (no reload, though the
// watchdog judges a silent stream dead after 2 s here) and the listener still listens; a rejoin
// loads it afresh, also while it plays (the network changed), but never against the listener's
// pause or stop.
TEST_F(ListenerTest, DropAndRejoinLeaveTheListenersPlayback) {
  ScaleTime();
  ASSERT_TRUE(OpenWithListener());
  ASSERT_TRUE(PlaysAtTheStart());
  DropStream();
  EXPECT_TRUE(PageBecomes("audio.paused", 3000));
  PumpEvents(4000);  // the watchdog's judgement of a dead stream and its first reload
  EXPECT_EQ(PageValue("counts.loadstart"), "0") << "nothing is loaded while the machine sleeps";
  EXPECT_EQ(Listener.playback, Playback::Playing);
  RejoinStream();
  EXPECT_TRUE(PageBecomes("counts.loadstart == 1", 3000)) << "waking loads the stream afresh";
  EXPECT_TRUE(PlaysWithin(20000));
  RejoinStream();
  EXPECT_TRUE(PageBecomes("counts.loadstart == 2", 3000)) << "a rejoin while playing loads afresh";
  EXPECT_TRUE(PlaysWithin(20000));
  for (void (*hold)() : {PauseListening, StopListening}) {
    hold();
    const Playback held = hold == PauseListening ? Playback::Paused : Playback::Stopped;
    EXPECT_TRUE(ListenerBecomes(held, 3000));
    const std::string loads = PageValue("counts.loadstart");
    DropStream();
    RejoinStream();
    PumpEvents(2500);
    EXPECT_EQ(PageValue("counts.loadstart"), loads) << "the listener's pause holds";
    EXPECT_EQ(PageValue("audio.paused"), "true");
    EXPECT_EQ(Listener.playback, held);
    Listen();
    EXPECT_TRUE(ListenerBecomes(Playback::Playing, 3000));
    EXPECT_TRUE(PlaysWithin(20000));
  }
}

TEST_F(ListenerTest, AReloadIsStillPlaying) {
  ScaleTime();
  ASSERT_TRUE(OpenWithListener());
  ASSERT_TRUE(PlaysAtTheStart());
  ToggleMute();
  ASSERT_TRUE(PumpUntil([] { return Listener.muted; }, 3000));
  ASSERT_TRUE(Stream(false));
  // The stream ends and the watchdog tries again: the listener still listens.
  bool always_playing = true;
  bool reloaded = PumpUntil(
      [&] {
        always_playing = always_playing && Listener.playback == Playback::Playing;
        return PageValue("counts.ended >= 1 && counts.loadstart >= 1") == "true";
      },
      15000);
  EXPECT_TRUE(reloaded);
  ASSERT_TRUE(Stream(true));
  EXPECT_TRUE(PlaysWithin(12000));
  always_playing = always_playing && Listener.playback == Playback::Playing;
  EXPECT_TRUE(always_playing);
  EXPECT_TRUE(Listener.muted);
  EXPECT_EQ(PageValue("audio.muted"), "true") << "muting is kept through the reload";
}

}  // namespace
