// gtest before the X11 headers, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include "ui_support.h"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "../support/event_loop.h"
#include "../support/temp_folder.h"
#include "app/app.h"
#include "app/tracker.h"
#include "base/units.h"
#include "ids/ids.h"
#include "panels/now_playing.h"
#include "store/preferences.h"
#include "toolkit/controls.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/testing.h"
#include "toolkit/toolkit.h"
#include "toolkit/window.h"

// Gives the UI tests a real window to work on and the means to look at it and act on it. A test
// starts either a bare canvas window or the whole player; the player's start returns once the
// window is placed and its picture has stopped changing. Later helpers find that window through
// the toolkit's main window, so they need it open. Waiting is done by pumping the event loop up to
// a time limit, which keeps the program answering meanwhile. The session bus address and the
// shared temp folder are state that outlives a single call.
void OpenNowPlayingCanvas() {
  LoadFont(FontHeading, "Segoe UI", 11);
  LoadFont(FontText, "Segoe UI", 12);
  LoadFont(FontArtist, "Segoe UI", 14);
  ASSERT_TRUE(OpenWindow(MainWindow, 0, 0, 730, 195, "test"));
  ASSERT_TRUE(CreateCanvas(CanvasNowPlaying, 170, 26, 559, 130));
  BindControl(CanvasNowPlaying, OnNowPlayingEvent);
  ForgetShownSong();
  InstallNowPlaying(ShowNowPlaying);
}

// Whether the window manager has taken the main window in: it sets WM_STATE to NormalState on
// a window it manages once it has framed and placed it. Until then the window's place on the
// screen may still change (it stands at 0,0 for a moment while it is framed).
static bool ManagedByWindowManager() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // A window without the property still gives Success, with type None and no items, so type,
  // format and count are checked before the data is read. Xlib hands format 32 data over as an
  // array of long, also where a long has 64 bits, hence the cast.
  const bool normal = XGetWindowProperty(display, MainWindowXid(), wm_state, 0, 2, False, wm_state,
                                         &type, &format, &items, &after, &data) == Success &&
                      type == wm_state && format == 32 && items >= 1 &&
                      reinterpret_cast<long*>(data)[0] == NormalState;
  if (data) XFree(data);
  return normal;
}

// A negative x or y leaves that coordinate at the default of fresh settings, and the wait for the
// exact place is then skipped. A failed ASSERT leaves only this function, so the calling test goes
// on unless it checks for the failure itself.
void StartPlayerWindow(double dpi, int64_t x, int64_t y) {
  PlatformSetDpi(dpi, dpi);
  AppSettings = {};
  InitResources();
  if (x >= 0) AppSettings.WindowX = x;
  if (y >= 0) AppSettings.WindowY = y;
  ASSERT_TRUE(CreateMainWindow());
  StartMainWindow();
  ASSERT_TRUE(PumpUntil([] { return MainWindowXid() != 0; }, 5000));
  GdkWindow* window = gtk_widget_get_window(WindowWidget(MainWindow));
  ASSERT_TRUE(PumpUntil([&] { return gdk_window_is_viewable(window); }, 5000));
  ASSERT_TRUE(PumpUntil(ManagedByWindowManager, 5000));
  // A test that points at a part of the window starts once it stands where it was asked to (the
  // place is in units) and the program holds that place too.
  if (x >= 0 && y >= 0) {
    const Scale scale = PlatformScale();
    int wx = 0, wy = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
          WindowOrigin(&wx, &wy);
          return wx == ScaleX(scale, x) && wy == ScaleY(scale, y) && AppSettings.WindowX == x &&
                 AppSettings.WindowY == y;
        },
        5000))
        << "the window stands at " << wx << "," << wy << ", the program holds "
        << AppSettings.WindowX << "," << AppSettings.WindowY;
  }
  // Taken only for the wait inside it: the first drawing is over before the test acts. The picture
  // itself is dropped on return.
  WindowPicture settled;
  TakeWindowPicture(&settled);
}

static std::string NotedSessionBus;

// Keeps the address as it stands at the time of the call; later changes to the environment don't
// alter it. An unset variable and an address starting with "disabled:" both count as no bus and
// are kept as an empty string.
void NoteSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  NotedSessionBus = address && !g_str_has_prefix(address, "disabled:") ? address : "";
}

const std::string& SessionBus() {
  return NotedSessionBus;
}

// 0 as long as the widget has no GDK window, which StartPlayerWindow uses to wait for it.
unsigned long MainWindowXid() {
  GdkWindow* window = gtk_widget_get_window(WindowWidget(1));
  return window ? gdk_x11_window_get_xid(window) : 0;
}

void WindowOrigin(int* x, int* y) {
  *x = *y = 0;
  if (GdkWindow* window = gtk_widget_get_window(WindowWidget(MainWindow)))
    gdk_window_get_origin(window, x, y);
}

void WaitForFrame() {
  GdkWindow* window = gtk_widget_get_window(WindowWidget(MainWindow));
  if (!window) return;
  GdkFrameClock* clock = gdk_window_get_frame_clock(window);
  bool painted = false;
  // Connected before the phase is requested, so that the paint can't be missed. The handler writes
  // to a local variable and so must be disconnected before returning, also when the wait ran out.
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
  PumpUntil([&] { return painted; }, 5000);
  g_signal_handler_disconnect(clock, handler);
}

// Red is in the lowest byte: a pixel of red 0x11, green 0x22, blue 0x33 gives 0x332211. Alpha is
// left out. The point must lie within the picture.
uint32_t WindowPicture::At(int x, int y) const {
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* p =
      gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16;
}

WindowPicture::~WindowPicture() {
  if (pixbuf) g_object_unref(pixbuf);
}

namespace {

// The caller owns the returned picture, which may be null when the grab fails.
GdkPixbuf* GrabWindow() {
  GtkWidget* widget = WindowWidget(MainWindow);
  return gdk_pixbuf_get_from_window(gtk_widget_get_window(widget), 0, 0,
                                    gtk_widget_get_allocated_width(widget),
                                    gtk_widget_get_allocated_height(widget));
}

bool SamePixels(GdkPixbuf* a, GdkPixbuf* b) {
  const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
    return false;
  // Only the pixels of a row are compared, as rows may end in padding of no defined content: 730
  // pixels of 3 channels are 2190 bytes, while the rowstride may be 2192.
  const size_t row = static_cast<size_t>(width * gdk_pixbuf_get_n_channels(a));
  for (int y = 0; y < height; ++y)
    if (std::memcmp(gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                    gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b), row) != 0)
      return false;
  return true;
}

}  // namespace

void TakeWindowPicture(WindowPicture* picture) {
  // The screen has caught up with the program once two pictures in a row agree, with the events
  // handled and the X server's drawing done before each.
  GdkPixbuf* last = nullptr;
  const gint64 give_up = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  for (;;) {
    DrainEvents();
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* now = GrabWindow();
    // The first round has nothing to compare with, so settling takes at least two grabs.
    const bool settled = last && now && SamePixels(last, now);
    if (last) g_object_unref(last);
    last = now;
    if (settled || g_get_monotonic_time() > give_up) break;
    PumpEvents(20);  // the next look
  }
  // The last grab goes to the picture, whose destructor releases it, even when the 10 seconds ran
  // out before two agreed.
  picture->pixbuf = last;
}

// Blocks the event loop until the command ends; a command that needs an answer from this program
// belongs in ShellWhilePumping. Returns -1 when a signal ended the shell.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the command while events are still handled, as with xclip reading a clipboard that this
// very program serves. Returns the exit code, or -1 when the shell could not start, was ended by a
// signal or is still running after 60 seconds.
int ShellWhilePumping(const std::string& command) {
  const gchar* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  GPid pid = 0;
  // Without DO_NOT_REAP_CHILD GLib would collect the child itself and the watch below could not
  // get its status.
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                     nullptr, nullptr, &pid, nullptr))
    return -1;
  struct Exit {
    bool done = false;
    int status = 0;
  } exit;
  g_child_watch_add(
      pid,
      [](GPid child, gint status, gpointer data) {
        auto* result = static_cast<Exit*>(data);
        result->done = true;
        result->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        g_spawn_close_pid(child);
      },
      &exit);
  PumpUntil([&] { return exit.done; }, 60000);
  return exit.done ? exit.status : -1;
}

constexpr const char* SharedFolderVariable = "ORMELUND_UI_TEST_FOLDER";

// With the variable set, this is the folder another process shares, which may already hold files;
// otherwise it is a new one.
std::string MakeTempFolder() {
  if (const char* shared = getenv(SharedFolderVariable)) return shared;
  return NewTempFolder();
}

// Child processes started after this call inherit the variable, so their MakeTempFolder returns
// the same folder.
void ShareFolderWithChildren(const std::string& folder) {
  setenv(SharedFolderVariable, folder.c_str(), 1);
}

void RemoveFolder(const std::string& path) {
  // Cleared so that the next MakeTempFolder makes a new folder instead of returning the removed
  // one.
  unsetenv(SharedFolderVariable);
  RemoveTempFolder(path);
}
