// The toolkit's own windows in the program's dark look, as the screen shows them at 96 and 192
// DPI: a pop-up menu with a greyed-out item, a switch and a submenu (opened from the keyboard),
// and the message box. Their pictures are read back from the X server's screen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "app/start_up.h"
#include "ids/ids.h"
#include "toolkit/controls.h"
#include "toolkit/dialog.h"
#include "toolkit/menu.h"
#include "toolkit/testing.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

constexpr double DarkLookDpis[] = {96, 192};

// The share of a picture's pixels darker than three eighths of full brightness (the window's
// title bar grey, which marks the item under the pointer, is 0.29; the toolkit's light theme
// draws menus and boxes at 0.95 and more), and the brightest channel value of a part of it.
double DarkShare(GdkPixbuf* picture) {
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture),
            channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  long dark = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2] < 96) ++dark;
    }
  return width * height > 0 ? double(dark) / (width * height) : 0;
}

int Brightest(GdkPixbuf* picture, const GdkRectangle& part) {
  const int stride = gdk_pixbuf_get_rowstride(picture),
            channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  int brightest = 0;
  for (int y = std::max(0, part.y);
       y < std::min(gdk_pixbuf_get_height(picture), part.y + part.height); ++y)
    for (int x = std::max(0, part.x);
         x < std::min(gdk_pixbuf_get_width(picture), part.x + part.width); ++x)
      for (int c = 0; c < 3; ++c)
        brightest = std::max<int>(brightest, pixels[y * stride + x * channels + c]);
  return brightest;
}

// The toplevel `widget` stands in, as the screen shows it now; the caller unrefs it.
GdkPixbuf* ScreenPictureOf(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  if (!window) return nullptr;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y,
                                    gdk_window_get_width(window), gdk_window_get_height(window));
}

// Lets the toolkit draw what it has just shown.
void LetItDraw() {
  const gint64 until = g_get_monotonic_time() + 400000;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
}

class DarkLookTest : public testing::Test {
 protected:
  void TearDown() override {
    CloseAllWindows();
    SetMessageBoxObserver(nullptr);
    PlatformSetDpi(96, 96);
  }
};

TEST_F(DarkLookTest, MenusAndTheirSubmenusAreDarkAtEachDpi) {
  for (const double dpi : DarkLookDpis) {
    SCOPED_TRACE("at " + std::to_string(int(dpi)) + " DPI");
    PlatformSetDpi(dpi, dpi);
    ASSERT_TRUE(OpenWindow(MainWindow, 40, 40, 400, 150, "menus"));
    ASSERT_TRUE(CreateCanvas(CanvasNowPlaying, 0, 0, 400, 150));
    ShowWindow(MainWindow);
    ASSERT_TRUE(PumpUntil(
        [] { return gdk_window_is_viewable(gtk_widget_get_window(WindowWidget(MainWindow))); },
        5000));
    ASSERT_TRUE(CreateMenu(WindowMenu, "a menu"));
    ASSERT_TRUE(CreateMenu(RecentMenu, "a submenu"));
    AppendMenuItem(WindowMenu, MenuItemCopy, "Greyed out", nullptr);
    SetMenuItemSensitive(MenuItemCopy, false);
    AppendCheckItem(WindowMenu, MenuItemNotify, "A switch", nullptr);
    AppendMenuItem(RecentMenu, MenuItemFirstRecent, "An item of the submenu", nullptr);
    AppendSubmenu(WindowMenu, MenuItemRecent, "The submenu", RecentMenu);
    PopUpMenuAtControl(WindowMenu, CanvasNowPlaying);
    ASSERT_TRUE(PumpUntil([] { return MenuShown(WindowMenu); }, 5000));
    LetItDraw();

    GdkPixbuf* menu = ScreenPictureOf(MenuItemWidget(MenuItemNotify));
    ASSERT_NE(menu, nullptr);
    EXPECT_GT(DarkShare(menu), 0.85) << "the menu's background is dark";
    GtkAllocation greyed, lit;
    gtk_widget_get_allocation(MenuItemWidget(MenuItemCopy), &greyed);
    gtk_widget_get_allocation(MenuItemWidget(MenuItemNotify), &lit);
    const int greyed_text = Brightest(menu, greyed), lit_text = Brightest(menu, lit);
    EXPECT_GT(lit_text, 200) << "an item's text is light";
    EXPECT_LT(greyed_text, lit_text - 60) << "a greyed-out item's text stands back";
    g_object_unref(menu);

    // The first item that can be chosen is selected: the switch; one down, the submenu opens.
    EXPECT_EQ(ShellWhilePumping("xdotool key Down Right"), 0);
    ASSERT_TRUE(PumpUntil([] { return MenuShown(RecentMenu); }, 5000));
    LetItDraw();
    GdkPixbuf* submenu = ScreenPictureOf(MenuItemWidget(MenuItemFirstRecent));
    ASSERT_NE(submenu, nullptr);
    EXPECT_GT(DarkShare(submenu), 0.85) << "the submenu's background is dark";
    g_object_unref(submenu);
    CloseAllWindows();
  }
}

// What the message box showed, read while it was on the screen.
double BoxDarkShare = -1;
int BoxBrightest = -1;

bool OnDarkBoxShown(const std::string&, const std::string&) {
  GtkWidget* box = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next)
    if (GTK_IS_MESSAGE_DIALOG(item->data)) box = GTK_WIDGET(item->data);
  g_list_free(windows);
  if (!box) return true;
  LetItDraw();
  if (GdkPixbuf* picture = ScreenPictureOf(box)) {
    BoxDarkShare = DarkShare(picture);
    BoxBrightest =
        Brightest(picture, {0, 0, gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)});
    g_object_unref(picture);
  }
  return true;
}

TEST_F(DarkLookTest, TheMessageBoxIsDarkAtEachDpi) {
  for (const double dpi : DarkLookDpis) {
    SCOPED_TRACE("at " + std::to_string(int(dpi)) + " DPI");
    PlatformSetDpi(dpi, dpi);
    BoxDarkShare = BoxBrightest = -1;
    SetMessageBoxObserver(OnDarkBoxShown);
    ShowErrorBox("Info", "Could not open main window.\r\rApp terminated!");
    EXPECT_GT(BoxDarkShare, 0.85) << "the box's background is dark";
    EXPECT_GT(BoxBrightest, 200) << "its text is light";
  }
}

}  // namespace
