/*
 * Brings the player up in a fixed order, keeps it waiting for events and ends it. RunMainWindow
 * goes through OpenMainWindow, which loads fonts and stored data, builds the window and its
 * controls, and then binds handlers and shows the window. AppSettings carries the window's place
 * and size between these steps, and each step relies on what the one before it has set up.
 */
#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/caption.h"
#include "app/desktop.h"
#include "app/instance.h"
#include "app/menu.h"
#include "app/now_playing.h"
#include "app/rejoin.h"
#include "app/start_up.h"
#include "app/tracker.h"
#include "base/files.h"
#include "base/units.h"
#include "config.h"
#include "ids/ids.h"
#include "net/lfm_requests.h"
#include "net/net.h"
#include "panels/logo.h"
#include "panels/now_playing.h"
#include "panels/now_playing_layout.h"
#include "player/player_page.h"
#include "player/stream_watchdog.h"
#include "station/lfm.h"
#include "store/history.h"
#include "store/likes.h"
#include "store/preferences.h"
#include "toolkit/controls.h"
#include "toolkit/dialog.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/screen.h"
#include "toolkit/webview.h"
#include "toolkit/window.h"

// Declared without bounds, so sizeof cannot measure these arrays here; each needs its own size
// constant.
extern const unsigned char Icon256[], Icon128[], Icon64[], Icon48[], Icon32[], Icon16[];
extern const size_t Icon256Size, Icon128Size, Icon64Size, Icon48Size, Icon32Size, Icon16Size;

constexpr uint32_t WindowBackground = 0x212121;
// The same value as RestBackground in app/caption.cpp: change both together, or the buttons at
// rest stand out from the strip.
constexpr uint32_t TitleBarGrey = 0x484a4c;
constexpr uint32_t TitleText = 0xeaeaea;

bool StartProgram() {
  // The build's settings, handed to the parts that use them: config.h is app/'s alone.
  ApiHost = ORMELUND_API_HOST;
  StreamHost = ORMELUND_STREAM_HOST;
  CaFile = ORMELUND_CA_FILE;
  return PlatformStart({"ormelund-radio", "Ormelund-Radio"});
}

int InitResources() {
  LoadFont(FontHeading, "Segoe UI", 11);
  LoadFont(FontText, "Segoe UI", 12);
  LoadFont(FontArtist, "Segoe UI", 14);
  LoadFont(FontNote, "Segoe UI", 9);
  SetUpDataFolder();
  PrepareLogo();
  LoadPreferences();
  // The state folder from the environment, read here once: the stores take their folders.
  LoadHistory(UserStateFolder() + std::string(ProgramFolderName));
  LoadState();
  // Takes its folder from History, so LoadHistory has to run first.
  LoadLikes(History.Folder);
  return 0;
}

// An empty label with a background colour serves as a plain filled box, for the title gap and the
// borders.
static void CreateGreyLabel(int control, int64_t x, int64_t y, int64_t width, int64_t height) {
  CreateLabel(control, x, y, width, height, "", false);
  SetControlColor(control, ColorBackground, TitleBarGrey);
}

// The part of the title strip that drags the window: column 0 and the title label, rows 0 to 20.
constexpr int64_t GripWidth = 630;
// How much of it must lie on a monitor to take hold of it: a caption button's width and half
// the strip's height.
constexpr int64_t ReachWidth = 46;
constexpr int64_t ReachHeight = 10;

void KeepWindowWithinReach(const Scale& scale, const std::vector<MonitorArea>& monitors,
                           int64_t width, int64_t height, int64_t* x, int64_t* y) {
  if (monitors.empty()) return;
  // The grip on the screen, where the window's top-left corner lands.
  PixelBox grip = ScaleBox(scale, 0, 0, GripWidth, DragStripHeight);
  grip.x = ScaleX(scale, *x);
  grip.y = ScaleY(scale, *y);
  int64_t reach_width = ScaleX(scale, ReachWidth), reach_height = ScaleY(scale, ReachHeight);
  // The overlap of grip and work area, negative when they lie apart. At 96 DPI, with a work area
  // starting at 0, a window at x = -584 shows 630 - 584 = 46 columns and stays; at -585 it shows
  // 45 and is centred, unless another monitor shows enough of it.
  for (const MonitorArea& area : monitors) {
    int64_t seen_width =
        std::min(grip.x + grip.width, area.x + area.width) - std::max(grip.x, area.x);
    int64_t seen_height =
        std::min(grip.y + grip.height, area.y + area.height) - std::max(grip.y, area.y);
    if (seen_width >= reach_width && seen_height >= reach_height) return;
  }
  auto primary = std::find_if(monitors.begin(), monitors.end(),
                              [](const MonitorArea& area) { return area.primary; });
  // The front monitor stands in when none is marked primary; the early return above guarantees
  // that there is one.
  const MonitorArea& area = primary != monitors.end() ? *primary : monitors.front();
  // Work areas are in pixels, so the centring is done in pixels and only the result goes back to
  // units. A window 730 pixels wide on an area 1920 wide starts (1920 - 730) / 2 = 595 pixels from
  // its left edge.
  int64_t pixel_width = ScaleX(scale, width), pixel_height = ScaleY(scale, height);
  // A window larger than the work area keeps its top-left corner, and so its title strip, on it.
  *x = UnscaleX(scale, area.x + std::max<int64_t>(0, (area.width - pixel_width) / 2));
  *y = UnscaleY(scale, area.y + std::max<int64_t>(0, (area.height - pixel_height) / 2));
}

bool CreateMainWindow() {
  // Corrects the position in AppSettings itself, so later readers see where the window really
  // opened.
  KeepWindowWithinReach(PlatformScale(), MonitorWorkAreas(), AppSettings.WindowW,
                        AppSettings.WindowH, &AppSettings.WindowX, &AppSettings.WindowY);
  std::string title = "Ormelund-Radio" + AppSettings.MainStation;
  if (!OpenWindow(MainWindow, AppSettings.WindowX, AppSettings.WindowY, AppSettings.WindowW,
                  AppSettings.WindowH, title))
    return false;
  const unsigned char* icons[] = {Icon256, Icon128, Icon64, Icon48, Icon32, Icon16};
  // Paired with icons by index; a new icon needs an entry in both arrays and a higher count in the
  // call below.
  const size_t icon_sizes[] = {Icon256Size, Icon128Size, Icon64Size,
                               Icon48Size,  Icon32Size,  Icon16Size};
  SetWindowIcons(MainWindow, icons, icon_sizes, 6);
  SetWindowColor(MainWindow, WindowBackground);
  CreateCaptionButtons();
  // Ends at 1 + 629 = 630, the column that GripWidth here and TitleRight in app/caption.cpp also
  // name.
  CreateLabel(TitleLabel, 1, 0, 629, 25, "  Ormelund-Radio ", true);
  SetControlColor(TitleLabel, ColorText, TitleText);
  SetControlColor(TitleLabel, ColorBackground, TitleBarGrey);
  // Measures where the title label's text ends, so the label must exist already.
  CreateCaptionNote();
  // Fills the 8 units between the caption buttons: minimise ends at the inner width - 100 + 46 =
  // -54, and close begins at -46.
  CreateGreyLabel(TitleGap, WindowInnerWidth(MainWindow) - 54, 0, 8, 25);
  CreateGreyLabel(BorderLeft, 1, 25, 1, 171);
  CreateGreyLabel(BorderRight, 729, 25, 1, 171);
  CreateGreyLabel(BorderBottom, 1, 194, 728, 1);
  CreateCanvas(CanvasNowPlaying, PanelX, PanelY, PanelWidth, PanelHeight);
  CreateCanvas(CanvasLogo, LogoCanvasX, LogoCanvasY, LogoCanvasSize, LogoCanvasSize);
  CreateWebView(WebPlayer, 170, 154, 558, 40, "");
  return true;
}

void StartMainWindow() {
  BindWindowEvent(EventWindowSized, OnWindowMoveSize, MainWindow);
  BindWindowEvent(EventWindowMoved, OnWindowMoveSize, MainWindow);
  BindControl(CanvasLogo, OnLogoEvent);
  BindControl(CanvasNowPlaying, OnNowPlayingEvent);
  PostControlEvent(MainWindow, CanvasLogo, EventTypeRedraw, -1);
  PostControlEvent(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  InstallNowPlaying(OnNowPlaying);
  StartTimer(MainWindow, PollTimer, PollIntervalMs);
  BindTimerEvent(OnPollTimer, MainWindow, PollTimer);
  InstallStreamWatchdog(WebPlayer);
  ShowOnDesktop();
  FollowSleepAndNetwork();
  ShowReconnectingInCaption();
  // Sets up the stop plan, whose changes are shown through ShowCaptionNote, so the caption note
  // must exist by now. It also resets the menu's song, and so belongs before the first song
  // arrives.
  CreateWindowMenu();
  LoadPlayerPage(WebPlayer);
  ShowWindow(MainWindow);
  SetWindowHook(OnMainWindowMessage, MainWindow);
  // Until this call, a later start's request to show the window is ignored.
  NoteWindowUpForLaterStarts();
}

void OpenMainWindow() {
  InitResources();
  if (!CreateMainWindow()) {
    ShowErrorBox("Info", "Could not open main window.\r\rApp terminated!");
    // Does not return, so StartMainWindow never runs without a window.
    EndProgram();
  }
  StartMainWindow();
}

void RunMainWindow() {
  OpenMainWindow();
  // Blocks until the next event: an idle player does not wake up between its timer ticks.
  for (;;) WaitEvent(-1);
}

// Declared [[noreturn]], so PlatformCloseDown must not come back. The close button saves the
// preferences before calling this; another caller that wants them kept has to do the same.
void EndProgram() {
  PlatformCloseDown();
}
