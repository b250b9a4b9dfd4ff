// The player page in the real web engine: it plays the local station's Icecast stream at half
// volume, its volume script steps as written, right clicks in the player area open no menu, the
// page cannot navigate away or open windows, it survives a missing stream server, and
// LoadPlayerPage puts the page in the web view and ignores a control that is no web view; a
// successor of the view plays the page muted and unseen beside it, its messages held back, and
// takes the view's place whole.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "ids/ids.h"
#include "player/player_page.h"
#include "player_support.h"
#include "toolkit/controls.h"
#include "toolkit/testing.h"
#include "toolkit/webview.h"
#include "ui_support.h"

namespace {

WebKitWebView* PlayerView() {
  return WEBKIT_WEB_VIEW(WebViewWidget(WebPlayer));
}

// Windows shown as windows of their own (GTK's own pop-ups, such as tooltips, do not count).
int TopLevelWindows() {
  GList* windows = gtk_window_list_toplevels();
  int count = 0;
  for (GList* item = windows; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
        gtk_widget_get_visible(GTK_WIDGET(window)))
      ++count;
  }
  g_list_free(windows);
  return count;
}

class PlayerPageTest : public LocalStationTest {
 protected:
  void SetUp() override {
    LocalStationTest::SetUp();
    ASSERT_TRUE(OpenPlayerWindow(false));
    ASSERT_TRUE(SetWebViewHtml(WebPlayer, PlayerPageOnPort(station.stream_port)));
  }
  void TearDown() override { CloseAllWindows(); }
};

TEST_F(PlayerPageTest, PlaysTheStreamAtHalfVolume) {
  ASSERT_TRUE(PageBecomes("audio.currentTime > 0.5", 15000)) << PageValue("audio.networkState");
  double first = PageNumber("audio.currentTime");
  PumpEvents(2000);
  EXPECT_GT(PageNumber("audio.currentTime") - first, 1.5);
  EXPECT_EQ(PageValue("audio.paused"), "false");
  // The sound server keeps volumes in steps of its own: 0.5 reads back as 0.5000011920928955.
  EXPECT_NEAR(PageNumber("audio.volume"), 0.5, 1e-5);
}

// The page's own addVolume and subtractVolume, called once the engine has taken on a volume. The
// guards compare what the engine reports, in the sound server's steps: at 0.9 it reports
// 0.89998668..., and even an exact 0.9 + 0.1 is 0.9999999999999999, below 1.0, so addVolume raises
// the volume to 1.0; at 0.1 it reports 0.09999884..., and minus 0.1 is below 0, so
// subtractVolume leaves it.
TEST_F(PlayerPageTest, VolumeStepsAndTheirGuards) {
  ASSERT_TRUE(PageBecomes("audio.currentTime > 0.5", 15000));
  struct Case {
    double start;
    const char* call;
    double expected;
  };
  const Case cases[] = {
      {0.5, "addVolume()", 0.6},   {0.5, "subtractVolume()", 0.4},
      {0.95, "addVolume()", 0.95}, {0.05, "subtractVolume()", 0.05},
      {0.9, "addVolume()", 1.0},   {0.1, "subtractVolume()", 0.1},
  };
  for (const Case& c : cases) {
    PageValue("audio.volume = " + std::to_string(c.start) + "; true");
    PumpEvents(500);
    double before = PageNumber("audio.volume");
    PageValue(std::string(c.call) + "; true");
    PumpEvents(500);
    double after = PageNumber("audio.volume");
    std::printf("%s at %.17g (set %.2f) -> %.17g\n", c.call, before, c.start, after);
    EXPECT_NEAR(after, c.expected, 1e-4) << c.call << " at " << c.start;
  }
}

TEST_F(PlayerPageTest, RightClickInThePlayerAreaOpensNoMenu) {
  int menus = 0;
  auto on_menu = +[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                     gpointer count) -> gboolean {
    ++*static_cast<int*>(count);
    return TRUE;  // counted; not shown
  };
  g_signal_connect(PlayerView(), "context-menu", G_CALLBACK(on_menu), &menus);
  PumpEvents(500);
  // On the control bar of the audio element: its play button and its middle.
  EXPECT_TRUE(ClickWindow(170 + 30, 154 + 20, 3));
  EXPECT_TRUE(ClickWindow(170 + 300, 154 + 20, 3));
  PumpEvents(500);
  EXPECT_EQ(menus, 0);
  // The same click, once the player area has lost its handler, gets the engine's menu: the
  // clicks above arrived and were refused by the page.
  PageValue("document.getElementById('VIDEO').removeAttribute('oncontextmenu'); true");
  EXPECT_TRUE(ClickWindow(170 + 300, 154 + 20, 3));
  EXPECT_TRUE(PumpUntil([&] { return menus == 1; }, 2000));
}

// The address tried answers (the station's control page), so a navigation that was let through
// would replace the document and lose its marker.
TEST_F(PlayerPageTest, NavigationIsRefusedAndNoWindowOpens) {
  const std::string address =
      "http://127.0.0.1:" + std::to_string(station.control_port) + "/_control";
  int windows = TopLevelWindows();
  PageValue("window.marker = 'kept'; true");
  // From the page's script.
  PageValue("location.href = '" + address + "'; true");
  PumpEvents(1000);
  EXPECT_EQ(PageValue("window.marker"), "kept");
  EXPECT_EQ(PageValue("String(window.open('" + address + "'))"), "null");
  // From a real click on a link over the whole page, in this view and in a new one; the link
  // counts the clicks that reach it.
  PageValue("window.clicks = 0; true");
  for (const char* target : {"_self", "_blank"}) {
    PageValue("var link = document.createElement('a'); link.href = '" + address +
              "'; link.target = '" + target +
              "'; link.style = 'position:fixed; left:0; top:0; width:100%; height:100%; "
              "z-index:9'; link.onclick = function () { clicks++; }; "
              "document.body.appendChild(link); true");
    EXPECT_TRUE(ClickWindow(170 + 300, 154 + 20, 1));
    PumpEvents(1000);
    EXPECT_EQ(PageValue("window.marker"), "kept") << target;
    PageValue("link.remove(); true");
  }
  EXPECT_EQ(PageValue("clicks"), "2");
  EXPECT_STREQ(webkit_web_view_get_uri(PlayerView()), "about:blank");
  EXPECT_EQ(TopLevelWindows(), windows);
}

std::vector<std::string> Probes;
void OnProbe(const std::string& message) {
  Probes.push_back(message);
}
std::string SuccessorAnswer;
void OnSuccessorAnswer(const std::string& answer) {
  SuccessorAnswer = answer;
}
// The successor's answer to `script`, "" when none came within 2 s.
std::string AskSuccessor(const std::string& script) {
  SuccessorAnswer.clear();
  if (!AskWebViewSuccessor(WebPlayer, script, OnSuccessorAnswer)) return "";
  PumpUntil([] { return !SuccessorAnswer.empty(); }, 2000);
  return SuccessorAnswer;
}

TEST_F(PlayerPageTest, ASuccessorPlaysUnheardAndUnseenAndTakesTheViewsPlace) {
  Probes.clear();
  SetWebViewMessageHandler(WebPlayer, "probe", OnProbe);
  GtkWidget* old = WebViewWidget(WebPlayer);
  gpointer gone = old;
  g_object_add_weak_pointer(G_OBJECT(old), &gone);
  ASSERT_TRUE(CreateWebViewSuccessor(WebPlayer,
                                     "window.webkit.messageHandlers.probe.postMessage('loaded')"));
  EXPECT_FALSE(CreateWebViewSuccessor(WebPlayer, "")) << "one successor at a time";
  ASSERT_TRUE(LoadWebViewSuccessor(WebPlayer, PlayerPageOnPort(station.stream_port)));
  const std::string playing =
      "(function () { var a = document.getElementById('stream');"
      " return !a.paused && a.currentTime > 1 && a.volume > 0.49 && !a.muted; })()";
  ASSERT_TRUE(PumpUntil([&] { return AskSuccessor(playing) == "true"; }, 20000));
  EXPECT_EQ(WebViewWidget(WebPlayer), old) << "the view is still the old one";
  EXPECT_TRUE(Probes.empty()) << "the successor's message is held back: " << Probes.front();
  EXPECT_TRUE(WebViewSuccessorLives(WebPlayer));

  ASSERT_TRUE(PromoteWebViewSuccessor(WebPlayer));
  GtkWidget* now = WebViewWidget(WebPlayer);
  ASSERT_NE(now, old);
  EXPECT_TRUE(PumpUntil([&] { return gone == nullptr; }, 2000)) << "the old view ended";
  EXPECT_TRUE(gtk_widget_get_visible(now));
  EXPECT_FALSE(webkit_web_view_get_is_muted(WEBKIT_WEB_VIEW(now)));
  int x = -1, y = -1, width = 0, height = 0;
  gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(now)), now, "x", &x, "y", &y,
                          nullptr);
  gtk_widget_get_size_request(now, &width, &height);
  EXPECT_EQ(x, 170);
  EXPECT_EQ(y, 154);
  EXPECT_EQ(width, 558);
  EXPECT_EQ(height, 40);
  EXPECT_FALSE(WebViewSuccessorLives(WebPlayer));
  EXPECT_EQ(PageValue("document.getElementById('stream').paused"), "false");
  PageValue("window.webkit.messageHandlers.probe.postMessage('after'); true");
  EXPECT_TRUE(PumpUntil([] { return !Probes.empty(); }, 2000));
  EXPECT_EQ(Probes, std::vector<std::string>{"after"});

  // One dropped: gone, and the view stays.
  ASSERT_TRUE(CreateWebViewSuccessor(WebPlayer, ""));
  DropWebViewSuccessor(WebPlayer);
  EXPECT_FALSE(WebViewSuccessorLives(WebPlayer));
  EXPECT_FALSE(PromoteWebViewSuccessor(WebPlayer));
  EXPECT_EQ(WebViewWidget(WebPlayer), now);
}

// Without a station: nothing listens where the page looks for its stream.
class PlayerPageOfflineTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenPlayerWindow(false)); }
  void TearDown() override { CloseAllWindows(); }
};

bool Crashed = false;

TEST_F(PlayerPageOfflineTest, WithoutAStreamServerTheControlsShowWithoutSound) {
  Crashed = false;
  SetWebViewCrashHandler(WebPlayer, [] { Crashed = true; });
  ASSERT_TRUE(SetWebViewHtml(WebPlayer, PlayerPageOnPort(FreePort())));
  EXPECT_TRUE(PageBecomes("audio.networkState === audio.NETWORK_NO_SOURCE", 5000));
  PumpEvents(2000);
  EXPECT_EQ(PageNumber("audio.currentTime"), 0);
  EXPECT_EQ(PageValue("audio.paused"), "true");
  EXPECT_EQ(PageValue("audio.controls"), "true");
  EXPECT_EQ(PageValue("var box = audio.getBoundingClientRect(); box.width + 'x' + box.height"),
            "550x40");
  // The engine's control bar is drawn: the player area is not the page's black.
  WindowPicture picture;
  TakeWindowPicture(&picture);
  ASSERT_NE(picture.pixbuf, nullptr);
  EXPECT_NE(picture.At(170 + 300, 154 + 20), 0x000000u);
  EXPECT_NEAR(PageNumber("audio.volume"), 0.5, 1e-5);
  EXPECT_FALSE(Crashed);
  SetWebViewCrashHandler(WebPlayer, [] {});
}

// The page becomes the web view's document: its audio element with the stream's address, at half
// volume, and its volume script.
TEST_F(PlayerPageOfflineTest, LoadPlayerPageMakesThePageTheViewsDocument) {
  const std::string host = StreamHost;
  StreamHost = "127.0.0.1";
  PageValue("window.marker = 'blank'; true");
  LoadPlayerPage(WebPlayer);
  StreamHost = host;
  EXPECT_TRUE(webkit_web_view_is_loading(PlayerView())) << "the load starts at once";
  ASSERT_TRUE(
      PageBecomes("typeof audio !== 'undefined' && typeof window.marker === 'undefined'", 5000))
      << PageValue("document.documentElement.outerHTML");
  EXPECT_EQ(PageValue("audio.id + ' ' + audio.parentElement.id"), "stream VIDEO");
  EXPECT_EQ(PageValue("audio.querySelector('source').getAttribute('src')"),
            "http://127.0.0.1:8000/192kbps/;?type=http&nocache=7");
  EXPECT_EQ(PageValue("audio.autoplay && audio.controls"), "true");
  EXPECT_NEAR(PageNumber("audio.volume"), 0.5, 1e-5);
  EXPECT_EQ(PageValue("typeof addVolume + ' ' + typeof subtractVolume"), "function function");
  EXPECT_EQ(PageValue("document.body.style.backgroundColor"), "rgb(0, 0, 0)");
}

TEST_F(PlayerPageOfflineTest, LoadPlayerPageIgnoresAControlThatIsNoWebView) {
  ASSERT_TRUE(CreateLabel(TitleLabel, 1, 0, 629, 25, "label", true));
  PageValue("window.marker = 'kept'; true");
  int windows = TopLevelWindows();
  for (int control : {42, TitleLabel}) {
    LoadPlayerPage(control);
    EXPECT_FALSE(webkit_web_view_is_loading(PlayerView())) << control;
    PumpEvents(300);  // a load, had one started, would have replaced the document by now
    EXPECT_EQ(PageValue("window.marker"), "kept") << control;
  }
  EXPECT_FALSE(ControlExists(42));
  EXPECT_EQ(TopLevelWindows(), windows);
  EXPECT_STREQ(webkit_web_view_get_uri(PlayerView()), "about:blank");
}

}  // namespace
