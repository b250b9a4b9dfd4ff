// The window's context menu with the real window, real input (xdotool) and the real clipboard
// (xclip): how it opens, what it shows, what Copy and the rows of "Recently played" put on the
// clipboard, the notification switch, and the same menu as a screen reader finds and works it.
// Songs come from a fake service, one tick at a time.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/service_fixture.h"
#include "app/menu.h"
#include "app/start_up.h"
#include "app/tracker.h"
#include "ids/ids.h"
#include "store/history.h"
#include "store/preferences.h"
#include "toolkit/events.h"
#include "toolkit/menu.h"
#include "toolkit/testing.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

const std::string MenuSongPath = "/station/ormelund-radio/current_song";
const std::string CopyItemText = "Copy \u201cArtist \u2013 Title\u201d";

std::string ReadMenuTestFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The accessible of `node` or below it whose role and name are these; nullptr when none is.
AtkObject* FindMenuAccessible(AtkObject* node, AtkRole role, const std::string& name,
                              int depth = 0) {
  if (!node || depth > 30) return nullptr;
  const gchar* node_name = atk_object_get_name(node);
  if (atk_object_get_role(node) == role && node_name && name == node_name) return node;
  for (int i = 0; i < atk_object_get_n_accessible_children(node); ++i) {
    AtkObject* child = atk_object_ref_accessible_child(node, i);
    AtkObject* found = FindMenuAccessible(child, role, name, depth + 1);
    g_object_unref(child);  // the widgets hold their accessibles
    if (found) return found;
  }
  return nullptr;
}

class WindowMenuTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    folder_ = MakeTempFolder();
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    // Local time one hour ahead of UTC, without the zone database.
    setenv("TZ", "CET-1", 1);
    tzset();
    Start();
  }
  void TearDown() override {
    Stop();
    unsetenv("TZ");
    tzset();
    RemoveFolder(folder_);
  }

  void Start() {
    StartPlayerWindow(96, 100, 100);
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000));
    StopTimer(MainWindow, PollTimer);
    AppSettings.MainStation = "ormelund-radio";
    CurrentSong = {};
    SongRequestedAt = -1;
  }
  void Stop() {
    CloseAllWindows();
    CurrentSong = {};
  }
  void Restart() {
    Stop();
    Start();
  }

  // A tick whose answer is a song of Hedda's: its title, its start and end, and the clock.
  static void PlaySong(const std::string& title, const std::string& started_at,
                       const std::string& ends_at, const std::string& clock) {
    service->Set("/time", "\"" + clock + "\"");
    service->Set(MenuSongPath,
                 SongJson(SongRecord(title, "Hedda", "Nordlicht", started_at, ends_at)));
    OnPollTimer();
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000));
    ASSERT_EQ(CurrentSong.title, title);
    PumpEvents(100);
  }

  static void PlayThreeSongs() {
    PlaySong("Lux", "2024-02-29 12:31:00", "2024-02-29 12:35:29", "2024-02-29 12:34:56");
    PlaySong("Nox", "2024-02-29 12:35:29", "2024-02-29 12:39:00", "2024-02-29 12:36:20");
    PlaySong("Vela", "2024-02-29 12:39:00", "2024-02-29 12:42:00", "2024-02-29 12:39:50");
  }

  // A point of the window (units at 96 DPI) on the screen.
  static std::string ScreenPoint(int x, int y) {
    int wx = 0, wy = 0;
    WindowOrigin(&wx, &wy);
    return std::to_string(wx + x) + " " + std::to_string(wy + y);
  }

  // Opens the menu one of the three ways: "right-click", "Menu", "shift+F10".
  // Keys reach the window once it has the keyboard: after a menu closed, the window gets it back
  // a moment later, and on a loaded machine a key sent before that was lost.
  static void PressKeys(const std::string& keys) {
    ShellWhilePumping("xdotool windowactivate --sync " + std::to_string(MainWindowXid()));
    PumpUntil([] { return WindowHasFocus(MainWindow); }, 5000);
    ShellWhilePumping("xdotool key " + keys);
  }
  static bool OpenMenu(const std::string& way) {
    if (way == "right-click")
      ShellWhilePumping("xdotool mousemove " + ScreenPoint(400, 80) + " click 3");
    else
      PressKeys(way);
    return PumpUntil([] { return MenuShown(WindowMenu); }, 10000);
  }
  static bool CloseMenuByKey() {
    ShellWhilePumping("xdotool key Escape");
    return PumpUntil([] { return !MenuShown(WindowMenu); }, 5000);
  }

  std::string Clipboard() const {
    const std::string file = folder_ + "/clipboard.txt";
    if (ShellWhilePumping("xclip -o -selection clipboard > " + file) != 0) return "<no text>";
    return ReadMenuTestFile(file);
  }
  // Whether the clipboard holds `text` within 5 s: the program serves it once it handled the
  // choice, which takes a while on a loaded machine.
  bool ClipboardBecomes(const std::string& text) const {
    for (int tries = 0; tries < 25; ++tries) {
      if (Clipboard() == text) return true;
      PumpEvents(200);
    }
    return Clipboard() == text;
  }
  void SetClipboard(const std::string& text) const {
    ShellWhilePumping("printf %s '" + text + "' | xclip -i -selection clipboard");
  }

  static std::vector<std::string> RecentRows() {
    std::vector<std::string> rows;
    for (int item = MenuItemFirstRecent; !MenuItemText(item).empty(); ++item)
      rows.push_back(MenuItemText(item));
    return rows;
  }

  static bool Sensitive(int item) { return gtk_widget_get_sensitive(MenuItemWidget(item)); }

  static std::vector<std::string> LikedRows() {
    std::vector<std::string> rows;
    for (int item = MenuItemFirstLiked; !MenuItemText(item).empty(); ++item)
      rows.push_back(MenuItemText(item));
    return rows;
  }

  // The open menu's items as a screen reader reads them, in order ("-" for a separator).
  static std::vector<std::string> MenuNames() {
    std::vector<std::string> names;
    AtkObject* menu = FindMenuAccessible(atk_get_root(), ATK_ROLE_MENU, "Ormelund-Radio");
    for (int i = 0; menu && i < atk_object_get_n_accessible_children(menu); ++i) {
      AtkObject* item = atk_object_ref_accessible_child(menu, i);
      const gchar* name = atk_object_get_name(item);
      names.push_back(atk_object_get_role(item) == ATK_ROLE_SEPARATOR ? "-" : name ? name : "");
      g_object_unref(item);
    }
    return names;
  }

  // The window's announcement to the screen reader: its label without a box (the caption's note
  // has one); "" before the first one.
  static std::string AnnouncementBelow(AtkObject* node, int depth) {
    if (!node || depth > 10) return "";
    if (atk_object_get_role(node) == ATK_ROLE_LABEL && ATK_IS_COMPONENT(node)) {
      gint x = 0, y = 0, width = -1, height = -1;
      atk_component_get_extents(ATK_COMPONENT(node), &x, &y, &width, &height, ATK_XY_WINDOW);
      const gchar* name = atk_object_get_name(node);
      if (width == 0 && height == 0 && name) return name;
    }
    std::string found;
    for (int i = 0; found.empty() && i < atk_object_get_n_accessible_children(node); ++i) {
      AtkObject* child = atk_object_ref_accessible_child(node, i);
      found = AnnouncementBelow(child, depth + 1);
      g_object_unref(child);
    }
    return found;
  }
  static std::string Announcement() {
    return AnnouncementBelow(gtk_widget_get_accessible(WindowWidget(MainWindow)), 0);
  }

  std::string LikesFile() const {
    return ReadMenuTestFile(folder_ + "/qmr/Ormelund-Radio/likes.jsonl");
  }

  static inline const std::vector<std::string> MenuOrder = {CopyItemText,
                                                            "Recently played",
                                                            "-",
                                                            "Like this song",
                                                            "Liked songs",
                                                            "Find this song on the web",
                                                            "Export songs\u2026",
                                                            "-",
                                                            "Notify on song change",
                                                            "-",
                                                            "Stop after this song",
                                                            "Sleep timer"};

  std::string folder_;
};

TEST_F(WindowMenuTest, OpensByRightClickMenuKeyAndShiftF10WithItsItemsAsAtStart) {
  for (const std::string way : {"right-click", "Menu", "shift+F10"}) {
    ASSERT_TRUE(OpenMenu(way)) << way;
    EXPECT_EQ(MenuItemText(MenuItemCopy), CopyItemText) << way;
    EXPECT_EQ(MenuItemText(MenuItemRecent), "Recently played") << way;
    EXPECT_EQ(MenuItemText(MenuItemNotify), "Notify on song change") << way;
    EXPECT_FALSE(Sensitive(MenuItemCopy)) << way << ": the placeholders show";
    EXPECT_FALSE(Sensitive(MenuItemRecent)) << way << ": no song played yet";
    EXPECT_TRUE(Sensitive(MenuItemNotify)) << way;
    EXPECT_FALSE(MenuItemActive(MenuItemNotify)) << way << ": off by default";
    EXPECT_EQ(MenuItemText(MenuItemLike), "Like this song") << way;
    EXPECT_EQ(MenuItemText(MenuItemLiked), "Liked songs") << way;
    EXPECT_EQ(MenuItemText(MenuItemFindOnWeb), "Find this song on the web") << way;
    EXPECT_EQ(MenuItemText(MenuItemExport), "Export songs\u2026") << way;
    EXPECT_FALSE(Sensitive(MenuItemLike)) << way << ": the placeholders show";
    EXPECT_FALSE(MenuItemActive(MenuItemLike)) << way;
    EXPECT_FALSE(Sensitive(MenuItemLiked)) << way << ": no song liked yet";
    EXPECT_FALSE(Sensitive(MenuItemFindOnWeb)) << way << ": the placeholders show";
    EXPECT_TRUE(Sensitive(MenuItemExport)) << way;
    EXPECT_EQ(MenuNames(), MenuOrder) << way;
    ASSERT_TRUE(CloseMenuByKey()) << way;
  }
}

TEST_F(WindowMenuTest, ARightClickOpensItAnywhereButOnThePlayer) {
  // Units of the 96 DPI window: the panel, the logo, the title strip, a caption button, the
  // bottom border.
  struct Place {
    const char* what;
    int x, y;
  };
  for (const Place& place :
       {Place{"panel", 400, 80}, Place{"logo", 80, 100}, Place{"title", 300, 10},
        Place{"minimise", 650, 12}, Place{"bottom border", 400, 194}}) {
    ShellWhilePumping("xdotool mousemove " + ScreenPoint(place.x, place.y) + " click 3");
    EXPECT_TRUE(PumpUntil([] { return MenuShown(WindowMenu); }, 5000)) << place.what;
    EXPECT_TRUE(CloseMenuByKey()) << place.what;
  }
  // The web view's player keeps its own: no menu of the program's.
  ShellWhilePumping("xdotool mousemove " + ScreenPoint(450, 175) + " click 3");
  EXPECT_FALSE(PumpUntil([] { return MenuShown(WindowMenu); }, 1000));
  ShellWhilePumping("xdotool key Escape");
  EXPECT_TRUE(WindowExists(MainWindow)) << "the right-clicks left the window as it was";
}

TEST_F(WindowMenuTest, CopyAndCtrlCPutArtistDashTitleOnTheClipboard) {
  PlaySong("Lux", "2024-02-29 12:31:00", "2024-02-29 12:35:29", "2024-02-29 12:34:56");
  SetClipboard("before");
  ASSERT_EQ(Clipboard(), "before");
  // From the keyboard the first item is selected: Return chooses Copy.
  ASSERT_TRUE(OpenMenu("Menu"));
  EXPECT_TRUE(Sensitive(MenuItemCopy));
  ShellWhilePumping("xdotool key Return");
  EXPECT_TRUE(PumpUntil([] { return !MenuShown(WindowMenu); }, 5000));
  EXPECT_TRUE(ClipboardBecomes("Hedda \u2013 Lux")) << Clipboard();

  SetClipboard("before");
  PressKeys("ctrl+c");
  EXPECT_TRUE(ClipboardBecomes("Hedda \u2013 Lux")) << Clipboard();
  EXPECT_FALSE(MenuShown(WindowMenu)) << "Ctrl+C copies without the menu";
}

TEST_F(WindowMenuTest, RecentlyPlayedListsTheSongsNewestFirstAlsoAfterARestart) {
  PlayThreeSongs();
  // The times the listener heard each start (its start + 42 s), in local time (UTC + 1).
  const std::vector<std::string> rows = {"13:39  Hedda \u2013 Vela", "13:36  Hedda \u2013 Nox",
                                         "13:31  Hedda \u2013 Lux"};
  ASSERT_TRUE(OpenMenu("right-click"));
  EXPECT_TRUE(Sensitive(MenuItemRecent));
  EXPECT_EQ(RecentRows(), rows);
  ASSERT_TRUE(CloseMenuByKey());
  const std::string file = folder_ + "/qmr/Ormelund-Radio/history.jsonl";
  EXPECT_EQ(ReadMenuTestFile(file),
            "{\"started_at\":\"2024-02-29T12:31:00Z\",\"artist\":\"Hedda\",\"title\":\"Lux\","
            "\"album\":\"Nordlicht\"}\n"
            "{\"started_at\":\"2024-02-29T12:35:29Z\",\"artist\":\"Hedda\",\"title\":\"Nox\","
            "\"album\":\"Nordlicht\"}\n"
            "{\"started_at\":\"2024-02-29T12:39:00Z\",\"artist\":\"Hedda\",\"title\":\"Vela\","
            "\"album\":\"Nordlicht\"}\n");

  // The new run's ticks get no song, so that it shows the placeholders however long the menu
  // takes to open.
  service->Set(MenuSongPath, "<html><body>Bad Gateway</body></html>", 502);
  Restart();
  ASSERT_TRUE(OpenMenu("right-click"));
  EXPECT_FALSE(Sensitive(MenuItemCopy)) << "a new run shows the placeholders until its song";
  EXPECT_EQ(RecentRows(), rows) << "the history of the last run";
  ASSERT_TRUE(CloseMenuByKey());
}

TEST_F(WindowMenuTest, OnlyTheNewestTenAreListed) {
  for (int song = 0; song < 12; ++song) {
    char start[32], end[32], clock[32];
    std::snprintf(start, sizeof start, "2024-02-29 13:%02d:00", song * 2);
    std::snprintf(end, sizeof end, "2024-02-29 13:%02d:00", song * 2 + 2);
    std::snprintf(clock, sizeof clock, "2024-02-29 13:%02d:50", song * 2);
    PlaySong("Song " + std::to_string(song), start, end, clock);
  }
  ASSERT_TRUE(OpenMenu("right-click"));
  const std::vector<std::string> rows = RecentRows();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), "14:22  Hedda \u2013 Song 11");
  EXPECT_EQ(rows.back(), "14:04  Hedda \u2013 Song 2");
  ASSERT_TRUE(CloseMenuByKey());
}

// Liking from the menu's check item and with the key L: the item ticked for the song playing,
// "Liked songs" newest first, choosing one copies it, the screen reader told, the file kept across
// a restart, and L again unlikes.
TEST_F(WindowMenuTest, LikeThisSongAndTheKeyLFillLikedSongsNewestFirstAlsoAfterARestart) {
  PlaySong("Lux", "2024-02-29 12:31:00", "2024-02-29 12:35:29", "2024-02-29 12:34:56");
  ASSERT_TRUE(OpenMenu("right-click"));
  EXPECT_TRUE(Sensitive(MenuItemLike));
  EXPECT_TRUE(Sensitive(MenuItemFindOnWeb));
  EXPECT_FALSE(MenuItemActive(MenuItemLike));
  EXPECT_EQ(Announcement(), "") << "nothing told before the first change";
  gtk_menu_item_activate(GTK_MENU_ITEM(MenuItemWidget(MenuItemLike)));
  ASSERT_TRUE(CloseMenuByKey());
  EXPECT_EQ(Announcement(), "liked");
  EXPECT_NE(LikesFile().find("\"artist\":\"Hedda\",\"title\":\"Lux\",\"album\":\"Nordlicht\"}\n"),
            std::string::npos)
      << LikesFile();

  PlaySong("Nox", "2024-02-29 12:35:29", "2024-02-29 12:39:00", "2024-02-29 12:36:20");
  ASSERT_TRUE(OpenMenu("right-click"));
  EXPECT_FALSE(MenuItemActive(MenuItemLike)) << "Nox is not liked";
  ASSERT_TRUE(CloseMenuByKey());
  PressKeys("l");
  EXPECT_TRUE(PumpUntil([] { return Announcement() == "liked"; }, 5000));
  ASSERT_TRUE(OpenMenu("right-click"));
  EXPECT_TRUE(MenuItemActive(MenuItemLike)) << "L liked Nox";
  EXPECT_TRUE(Sensitive(MenuItemLiked));
  const std::vector<std::string> both = {"Hedda \u2013 Nox", "Hedda \u2013 Lux"};
  EXPECT_EQ(LikedRows(), both);
  SetClipboard("before");
  gtk_menu_item_activate(GTK_MENU_ITEM(MenuItemWidget(MenuItemFirstLiked + 1)));
  ASSERT_TRUE(CloseMenuByKey());
  EXPECT_TRUE(ClipboardBecomes("Hedda \u2013 Lux")) << Clipboard();

  // Lux again, in a new run: ticked, and both listed.
  Restart();
  PlaySong("Lux", "2024-03-01 08:00:00", "2024-03-01 08:04:29", "2024-03-01 08:01:00");
  ASSERT_TRUE(OpenMenu("right-click"));
  EXPECT_TRUE(MenuItemActive(MenuItemLike)) << "the same song on another day is liked";
  EXPECT_EQ(LikedRows(), both);
  ASSERT_TRUE(CloseMenuByKey());
  PressKeys("L");
  EXPECT_TRUE(PumpUntil([] { return Announcement() == "not liked"; }, 5000));
  ASSERT_TRUE(OpenMenu("right-click"));
  EXPECT_FALSE(MenuItemActive(MenuItemLike)) << "L unliked Lux";
  EXPECT_EQ(LikedRows(), std::vector<std::string>{"Hedda \u2013 Nox"});
  ASSERT_TRUE(CloseMenuByKey());
  EXPECT_EQ(LikesFile().find("Lux"), std::string::npos) << LikesFile();
  EXPECT_NE(LikesFile().find("Nox"), std::string::npos) << LikesFile();

  // The placeholders: L likes nothing.
  service->Set(MenuSongPath, "<html><body>Bad Gateway</body></html>", 502);
  Restart();
  const std::string before = LikesFile();
  PressKeys("l");
  PumpEvents(300);
  EXPECT_EQ(LikesFile(), before);
  EXPECT_EQ(Announcement(), "");
  ASSERT_TRUE(SavePreferences());
  EXPECT_EQ(ReadMenuTestFile(folder_ + "/qmr/Ormelund-Radio/preferences.json").find("like"),
            std::string::npos)
      << "never in the preferences";
}

// What a screen reader finds: the menu by its name, its items by theirs, and each item works
// through its action: a row of "Recently played" copies its song, the switch flips and is kept.
TEST_F(WindowMenuTest, AScreenReaderFindsTheMenuAndItsItemsAndWorksThem) {
  PlayThreeSongs();
  ASSERT_TRUE(OpenMenu("right-click"));
  AtkObject* root = atk_get_root();
  AtkObject* menu = FindMenuAccessible(root, ATK_ROLE_MENU, "Ormelund-Radio");
  ASSERT_NE(menu, nullptr) << "a menu named after the program";
  EXPECT_NE(FindMenuAccessible(menu, ATK_ROLE_MENU_ITEM, CopyItemText), nullptr);
  EXPECT_NE(FindMenuAccessible(menu, ATK_ROLE_CHECK_MENU_ITEM, "Notify on song change"), nullptr);
  // An item with a submenu is a menu to a screen reader; its action opens the submenu.
  AtkObject* recent = FindMenuAccessible(menu, ATK_ROLE_MENU, "Recently played");
  ASSERT_NE(recent, nullptr) << "the submenu, found by name under the menu";
  ASSERT_TRUE(ATK_IS_ACTION(recent));
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(recent), 0));
  EXPECT_TRUE(PumpUntil([] { return MenuShown(RecentMenu); }, 5000));
  AtkObject* row = FindMenuAccessible(recent, ATK_ROLE_MENU_ITEM, "13:36  Hedda \u2013 Nox");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(ATK_IS_ACTION(row));
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(row), 0), "click");
  SetClipboard("before");
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(row), 0));
  EXPECT_TRUE(PumpUntil([] { return !MenuShown(WindowMenu); }, 5000));
  EXPECT_TRUE(ClipboardBecomes("Hedda \u2013 Nox"))
      << "choosing a row copies its song: " << Clipboard();

  const std::string state = folder_ + "/qmr/Ormelund-Radio/state.json";
  for (const bool on : {true, false, true}) {
    ASSERT_TRUE(OpenMenu("right-click"));
    AtkObject* item =
        FindMenuAccessible(FindMenuAccessible(atk_get_root(), ATK_ROLE_MENU, "Ormelund-Radio"),
                           ATK_ROLE_CHECK_MENU_ITEM, "Notify on song change");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(atk_action_do_action(ATK_ACTION(item), 0));
    EXPECT_TRUE(PumpUntil([] { return !MenuShown(WindowMenu); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return AppState.NotifyOnSongChange == on; }, 5000)) << on;
    EXPECT_EQ(ReadMenuTestFile(state),
              std::string("{\n  \"notify_on_song_change\": ") + (on ? "true" : "false") + "\n}\n");
  }
  Restart();
  ASSERT_TRUE(OpenMenu("right-click"));
  EXPECT_TRUE(MenuItemActive(MenuItemNotify)) << "the switch survives a restart";
  ASSERT_TRUE(CloseMenuByKey());
  ASSERT_TRUE(SavePreferences());
  const std::string preferences =
      ReadMenuTestFile(folder_ + "/qmr/Ormelund-Radio/preferences.json");
  ASSERT_FALSE(preferences.empty());
  EXPECT_EQ(preferences.find("notify"), std::string::npos) << "never in the preferences";
}

}  // namespace
