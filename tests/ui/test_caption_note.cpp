// The note beside the title at 96, 144 and 192 DPI: where its grey letters land, the title bar
// without a trace of it once it is cleared, the repaints a change and a repeat cause, and what a
// screen reader reads of it. The pictures with the note go to <build>/pictures.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <gtest/gtest.h>
#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../support/event_loop.h"
#include "app/app.h"
#include "app/caption.h"
#include "app/start_up.h"
#include "app/stop_timer.h"
#include "base/units.h"
#include "ids/ids.h"
#include "pictures.h"
#include "toolkit/testing.h"
#include "ui_support.h"

namespace {

constexpr uint32_t NoteGrey = 0xbababa;
const double NoteDpis[] = {96, 144, 192};

// A box of the window in pixels, right and bottom edges excluded.
struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Within(const Area& outer) const {
    return left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom;
  }
  bool Meets(const Area& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

Area Scaled(int64_t x, int64_t y, int64_t width, int64_t height) {
  PixelBox box = ScaleBox(PlatformScale(), x, y, width, height);
  return {static_cast<int>(box.x), static_cast<int>(box.y), static_cast<int>(box.x + box.width),
          static_cast<int>(box.y + box.height)};
}

// The title label, the caption buttons right of it.
Area TitleStrip() {
  return Scaled(1, 0, 629, 25);
}

// The columns and rows that the title's letters cover in a picture of the bar without a note.
Area TitleInk(const WindowPicture& picture) {
  const Area strip = TitleStrip();
  Area ink{strip.right, strip.bottom, strip.left, strip.top};
  for (int y = strip.top; y < strip.bottom; ++y)
    for (int x = strip.left; x < strip.right; ++x)
      if (picture.At(x, y) != CaptionGrey) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x + 1);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
  return ink;
}

// Where the note may draw: right of the title's letters, within the title label.
Area NoteRoom(const Area& title_ink) {
  const Area strip = TitleStrip();
  return {title_ink.right, strip.top, strip.right, strip.bottom};
}

// The note's grey where a letter covers a pixel nearly whole (the smoothing of letters stops a
// few levels short of it).
bool IsNoteGrey(uint32_t colour) {
  for (int shift : {0, 8, 16}) {
    const int channel = static_cast<int>((colour >> shift) & 0xff);
    if (std::abs(channel - static_cast<int>((NoteGrey >> shift) & 0xff)) > 8) return false;
  }
  return true;
}

bool HasNoteGrey(const WindowPicture& picture, const Area& area) {
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (IsNoteGrey(picture.At(x, y))) return true;
  return false;
}

// Waits until the screen shows (or no longer shows) the note's grey in `area`, then takes the
// settled picture.
bool AwaitNote(bool shown, const Area& area, WindowPicture* picture) {
  const bool reached = PumpUntil(
      [&] {
        WindowPicture look;
        TakeWindowPicture(&look);
        return look.pixbuf && HasNoteGrey(look, area) == shown;
      },
      5000);
  TakeWindowPicture(picture);
  return reached;
}

// The box of the pixels of the title bar that differ between two pictures within `room`; those
// that differ outside it are counted in `strays`.
Area ChangedArea(const WindowPicture& a, const WindowPicture& b, const Area& room, int* strays) {
  *strays = 0;
  const int width = gdk_pixbuf_get_width(a.pixbuf);
  // Below the bar, the panel and the web view go on with lives of their own.
  const int bar = Scaled(0, 0, 1, 26).bottom;
  Area box{room.right, room.bottom, room.left, room.top};
  for (int y = 0; y < bar; ++y)
    for (int x = 0; x < width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      if (!room.Holds(x, y)) {
        ++*strays;
        continue;
      }
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
    }
  return box;
}

// Waits until the screen shows pixels in `room` other than those of `from`, and takes that picture.
bool AwaitChange(const WindowPicture& from, const Area& room, WindowPicture* changed) {
  return PumpUntil(
      [&] {
        WindowPicture look;
        TakeWindowPicture(&look);
        int moved = 0;
        if (ChangedArea(from, look, room, &moved).left == room.right) return false;
        std::swap(changed->pixbuf, look.pixbuf);
        return true;
      },
      5000);
}

// Once the note is cleared, the title bar is as it was in `before`.
void ExpectNoTrace(const WindowPicture& before, const Area& room) {
  WindowPicture after;
  ASSERT_TRUE(AwaitNote(false, room, &after));
  int strays = 0;
  const Area left = ChangedArea(before, after, TitleStrip(), &strays);
  EXPECT_EQ(left.left, TitleStrip().right) << "the note left pixels behind";
  EXPECT_EQ(strays, 0);
}

// The folder of the pictures the tests keep.
std::string PicturesFolder() {
  const std::string pictures = std::string(TEST_BINARY_DIR) + "/pictures";
  std::filesystem::create_directories(pictures);
  return pictures;
}

// Keeps `picture` as <build>/pictures/NAME-DPI.png.
void KeepPicture(const WindowPicture& picture, const std::string& name, double dpi) {
  const std::string file = PicturesFolder() + "/" + name + "-" + std::to_string(int(dpi)) + ".png";
  EXPECT_TRUE(gdk_pixbuf_save(picture.pixbuf, file.c_str(), "png", nullptr, nullptr)) << file;
}

// The clip rectangles of every paint of the window's background and labels.
struct PaintLog {
  std::vector<Area> boxes;
  gulong handler = 0;
  GtkWidget* fixed = nullptr;
  void Start() {
    fixed = gtk_bin_get_child(GTK_BIN(WindowWidget(MainWindow)));
    handler = g_signal_connect(fixed, "draw", G_CALLBACK(OnDraw), this);
  }
  void Stop() {
    if (handler) g_signal_handler_disconnect(fixed, handler);
    handler = 0;
  }
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* log = static_cast<PaintLog*>(data);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    if (list->status == CAIRO_STATUS_SUCCESS) {
      for (int i = 0; i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        log->boxes.push_back({static_cast<int>(r.x), static_cast<int>(r.y),
                              static_cast<int>(r.x + r.width), static_cast<int>(r.y + r.height)});
      }
    } else {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
      log->boxes.push_back(
          {static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2)});
    }
    cairo_rectangle_list_destroy(list);
    return FALSE;
  }
};

class CaptionNoteTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempFolder();
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    Shell("xdotool mousemove 1500 900");  // no hover picture on the caption buttons
  }
  void TearDown() override {
    CloseAllWindows();
    PlatformSetDpi(96, 96);
    RemoveFolder(folder_);
  }
  void Start(double dpi) {
    CloseAllWindows();
    StartPlayerWindow(dpi, 100, 100);
  }
  // The window at `dpi` and its picture before any note.
  void Start(double dpi, WindowPicture* before) {
    Start(dpi);
    TakeWindowPicture(before);
    ASSERT_NE(before->pixbuf, nullptr);
  }
  // The same, with the note's room (its left edge where the title's letters end) and the
  // accessible of the window's labels.
  struct Scene {
    WindowPicture before;
    Area room;
    AtkObject* window = nullptr;
  };
  void Start(double dpi, Scene* scene) {
    Start(dpi, &scene->before);
    scene->room = NoteRoom(TitleInk(scene->before));
    scene->window = gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(WindowWidget(MainWindow))));
  }
  std::string folder_;
};

TEST_F(CaptionNoteTest, NoteSitsBesideTheTitleAndLeavesNoTraceWhenCleared) {
  for (double dpi : NoteDpis) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    WindowPicture before;
    Start(dpi, &before);
    const Area title = TitleInk(before);
    ASSERT_LT(title.left, title.right) << "the title is drawn";
    const Area room = NoteRoom(title);
    ASSERT_FALSE(HasNoteGrey(before, room));

    ShowCaptionNote("stops after this song");
    WindowPicture with;
    const bool shown = AwaitNote(true, room, &with);
    KeepPicture(with, "caption-note", dpi);
    ASSERT_TRUE(shown);
    int strays = 0;
    const Area ink = ChangedArea(before, with, room, &strays);
    EXPECT_EQ(strays, 0) << "pixels changed outside the note's room";
    ASSERT_LT(ink.left, ink.right);
    EXPECT_GE(ink.left - title.right, Scaled(0, 0, 3, 1).right - 1) << "a gap after the title";
    EXPECT_LE(ink.left - title.right, Scaled(0, 0, 16, 1).right) << "close to the title";
    EXPECT_LT(ink.right, room.right) << "the whole note fits before the caption buttons";

    // Letters without descenders, as the title's: their ink is centred on the title's, and lower.
    ShowCaptionNote("Ends at 10:45");
    WindowPicture level;
    ASSERT_TRUE(AwaitChange(with, room, &level));
    const Area capitals = ChangedArea(before, level, room, &strays);
    EXPECT_EQ(strays, 0);
    const int title_middle = title.top + title.bottom;
    const int note_middle = capitals.top + capitals.bottom;
    EXPECT_LE(std::abs(title_middle - note_middle), 2 * Scaled(0, 0, 0, 1).bottom)
        << "title rows " << title.top << "-" << title.bottom << ", note rows " << capitals.top
        << "-" << capitals.bottom;
    EXPECT_LT(capitals.bottom - capitals.top, title.bottom - title.top) << "smaller than the title";

    ShowCaptionNote("");
    ExpectNoTrace(before, room);
  }
}

TEST_F(CaptionNoteTest, AChangeRepaintsTheNoteAloneAndTheSameTextNothing) {
  for (double dpi : NoteDpis) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    Start(dpi);
    WindowPicture before;
    TakeWindowPicture(&before);
    const Area room = NoteRoom(TitleInk(before));
    const Area strip = TitleStrip();
    PaintLog log;
    log.Start();
    auto painted_in_room = [&] {
      return std::any_of(log.boxes.begin(), log.boxes.end(),
                         [&](const Area& box) { return box.Within(room); });
    };
    // A repaint of the whole window (the window manager's focus changes bring them) tells
    // nothing of the note; every other paint of the title strip lies in the note's room.
    auto strays = [&] {
      const Area whole = Scaled(0, 0, 730, 195);
      std::string found;
      for (const Area& box : log.boxes)
        if (box.Meets(strip) && !box.Within(room) && !whole.Within(box))
          found += std::to_string(box.left) + "," + std::to_string(box.top) + "-" +
                   std::to_string(box.right) + "," + std::to_string(box.bottom) + " ";
      return found;
    };

    ShowCaptionNote("stops in 12:34");
    EXPECT_TRUE(PumpUntil(painted_in_room, 5000));
    EXPECT_EQ(strays(), "");

    // The same text again, then a pixel of the bottom row repainted: the frame that paints it
    // paints nothing of the note.
    DrainEvents();
    log.boxes.clear();
    ShowCaptionNote("stops in 12:34");
    const Area probe{0, before.pixbuf ? gdk_pixbuf_get_height(before.pixbuf) - 1 : 0, 1, 0};
    gtk_widget_queue_draw_area(log.fixed, probe.left, probe.top, 1, 1);
    EXPECT_TRUE(PumpUntil(
        [&] {
          return std::any_of(log.boxes.begin(), log.boxes.end(),
                             [&](const Area& box) { return box.Holds(probe.left, probe.top); });
        },
        5000));
    EXPECT_FALSE(painted_in_room()) << "the same text painted again";

    log.boxes.clear();
    ShowCaptionNote("stops in 12:33");
    EXPECT_TRUE(PumpUntil(painted_in_room, 5000));
    EXPECT_EQ(strays(), "");
    log.Stop();
  }
}

// What the window's accessible tells of its children being added or removed, and the texts told.
struct Heard {
  std::vector<AtkObject*> added, removed;
  std::vector<std::string> told;
};

void OnTextInsert(AtkObject*, gint, gint, gchar* text, gpointer data) {
  static_cast<Heard*>(data)->told.push_back(text ? text : "");
}

void OnChildrenChanged(AtkObject*, guint, gpointer child, gpointer data) {
  auto* heard = static_cast<Heard*>(data);
  heard->added.push_back(ATK_OBJECT(child));
}

void OnChildRemoved(AtkObject*, guint, gpointer child, gpointer data) {
  static_cast<Heard*>(data)->removed.push_back(ATK_OBJECT(child));
}

// The label children of an accessible with their texts.
std::vector<std::string> LabelTexts(AtkObject* parent) {
  std::vector<std::string> texts;
  for (int i = 0; i < atk_object_get_n_accessible_children(parent); ++i) {
    AtkObject* child = atk_object_ref_accessible_child(parent, i);
    if (child && atk_object_get_role(child) == ATK_ROLE_LABEL && ATK_IS_TEXT(child)) {
      gchar* text = atk_text_get_text(ATK_TEXT(child), 0, -1);
      texts.push_back(text ? text : "");
      g_free(text);
    }
    if (child) g_object_unref(child);
  }
  return texts;
}

// "reconnecting…" alone and before an armed stop's note, at every DPI: in the note's room, whole,
// and without a trace once both are gone; the stop's note alone again once it ends.
TEST_F(CaptionNoteTest, ReconnectingShowsBeforeTheArmedNoteAndLeavesItWhenItEnds) {
  for (double dpi : NoteDpis) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    Scene scene;
    Start(dpi, &scene);

    ShowReconnectingNote(true);
    WindowPicture alone;
    ASSERT_TRUE(AwaitNote(true, scene.room, &alone));
    EXPECT_EQ(LabelTexts(scene.window), std::vector<std::string>{"reconnecting\u2026"});
    int strays = 0;
    const Area ink = ChangedArea(scene.before, alone, scene.room, &strays);
    EXPECT_EQ(strays, 0) << "pixels changed outside the note's room";
    EXPECT_LE(ink.left - scene.room.left, Scaled(0, 0, 16, 1).right) << "close to the title";
    EXPECT_LT(ink.right, scene.room.right);
    KeepPicture(alone, "caption-reconnecting", dpi);

    // An armed stop: both, the stop's after the dot, and the whole of both fits.
    ShowCaptionNote("stops in 1:23:45");
    EXPECT_EQ(LabelTexts(scene.window),
              std::vector<std::string>{"reconnecting\u2026 \u00b7 stops in 1:23:45"});
    WindowPicture both;
    ASSERT_TRUE(AwaitChange(alone, scene.room, &both));
    const Area wider = ChangedArea(scene.before, both, scene.room, &strays);
    EXPECT_EQ(strays, 0);
    EXPECT_GT(wider.right, ink.right) << "the stop's note follows";
    EXPECT_LT(wider.right, scene.room.right) << "both fit before the caption buttons";

    // Reconnected: the stop's note alone, as it shows without a reconnection.
    ShowReconnectingNote(false);
    EXPECT_EQ(LabelTexts(scene.window), std::vector<std::string>{"stops in 1:23:45"});

    ShowCaptionNote("");
    ExpectNoTrace(scene.before, scene.room);
  }
}

// The program's texts in a language while it lives: its messages' locale and the catalogues the
// build compiled (the program's own start binds them so too).
class InLanguage {
 public:
  explicit InLanguage(const char* locale) {
    const char* was = std::setlocale(LC_MESSAGES, nullptr);
    locale_before_ = was ? was : "C";
    domain_before_ = textdomain(nullptr);
    found_ = std::setlocale(LC_MESSAGES, locale) != nullptr;
    bindtextdomain("ormelund-radio", TEST_BINARY_DIR "/locale");
    bind_textdomain_codeset("ormelund-radio", "UTF-8");
    textdomain("ormelund-radio");
  }
  ~InLanguage() {
    textdomain(domain_before_.c_str());
    std::setlocale(LC_MESSAGES, locale_before_.c_str());
  }
  bool Found() const { return found_; }

 private:
  std::string locale_before_, domain_before_;
  bool found_ = false;
};

// The longest notes each language shows (a 90 minutes' sleep timer during a reconnection, and the
// stop after the song during one), at every DPI: whole in the note's room, clear of the caption
// buttons. A note longer than its room ends in an ellipsis at the room's end, not in a letter cut
// through; a screen reader still reads all of it.
TEST_F(CaptionNoteTest, EachLanguagesLongestNotesFitAndALongerOneEndsInAnEllipsis) {
  const char* const locales[] = {"sv_SE.UTF-8", "de_DE.UTF-8"};
  for (double dpi : NoteDpis) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    Scene scene;
    Start(dpi, &scene);
    for (const char* locale : locales) {
      SCOPED_TRACE(locale);
      InLanguage language(locale);
      ASSERT_TRUE(language.Found()) << "the locale is generated (tools/install-deps.sh --test)";
      for (const std::string& armed : {StopNoteText(false, 90 * 60 - 1), StopNoteText(true, -1)}) {
        ASSERT_EQ(armed.find("stops"), std::string::npos) << "translated: " << armed;
        ShowCaptionNote(armed);
        ShowReconnectingNote(true);
        WindowPicture with;
        ASSERT_TRUE(AwaitNote(true, scene.room, &with));
        const std::vector<std::string> texts = LabelTexts(scene.window);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(armed), std::string::npos) << texts[0];
        int strays = 0;
        const Area ink = ChangedArea(scene.before, with, scene.room, &strays);
        EXPECT_EQ(strays, 0) << "pixels changed outside the note's room: " << texts[0];
        EXPECT_LT(ink.right, scene.room.right)
            << "the whole note fits before the caption buttons: " << texts[0];
        KeepPicture(with, "caption-note-" + std::string(locale, 2), dpi);
        ShowReconnectingNote(false);
        ShowCaptionNote("");
        ExpectNoTrace(scene.before, scene.room);
      }
    }

    // Tall letters all the way, far wider than the room: the last ink is the ellipsis's dots,
    // low on the line, where a cut would leave the full height of a letter's stroke.
    std::string longer;
    for (int i = 0; i < 60; ++i) longer += "Hl";
    ShowCaptionNote(longer);
    WindowPicture cut;
    const bool shown = AwaitNote(true, scene.room, &cut);
    KeepPicture(cut, "caption-note-long", dpi);
    ASSERT_TRUE(shown);
    EXPECT_EQ(LabelTexts(scene.window), std::vector<std::string>{longer});
    int strays = 0;
    const Area ink = ChangedArea(scene.before, cut, scene.room, &strays);
    EXPECT_EQ(strays, 0);
    EXPECT_LE(ink.right, scene.room.right);
    EXPECT_GT(ink.right, scene.room.right - Scaled(0, 0, 20, 1).right) << "it fills the room";
    const Area last = ChangedArea(
        scene.before, cut,
        {ink.right - Scaled(0, 0, 3, 1).right, scene.room.top, ink.right, scene.room.bottom},
        &strays);
    EXPECT_LT(2 * (last.bottom - last.top), ink.bottom - ink.top)
        << "the note ends in dots, rows " << last.top << "-" << last.bottom << " of " << ink.top
        << "-" << ink.bottom;
    ShowCaptionNote("");
    ExpectNoTrace(scene.before, scene.room);
  }
}

TEST_F(CaptionNoteTest, ScreenReadersReadTheNoteWhileItShows) {
  Start(144);
  GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(WindowWidget(MainWindow)));
  AtkObject* window = gtk_widget_get_accessible(fixed);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(LabelTexts(window).empty());
  const int widgets = atk_object_get_n_accessible_children(window);
  Heard heard;
  const gulong added =
      g_signal_connect(window, "children-changed::add", G_CALLBACK(OnChildrenChanged), &heard);
  const gulong removed =
      g_signal_connect(window, "children-changed::remove", G_CALLBACK(OnChildRemoved), &heard);

  ShowCaptionNote("stops after this song");
  ASSERT_EQ(heard.added.size(), 1u);
  AtkObject* note = heard.added[0];
  const gulong told = g_signal_connect(note, "text-insert", G_CALLBACK(OnTextInsert), &heard);
  EXPECT_EQ(atk_object_get_n_accessible_children(window), widgets + 1);
  EXPECT_EQ(LabelTexts(window), std::vector<std::string>{"stops after this song"});
  EXPECT_EQ(atk_object_get_role(note), ATK_ROLE_LABEL);
  EXPECT_STREQ(atk_object_get_name(note), "stops after this song");
  EXPECT_EQ(atk_object_get_parent(note), window);
  // Its box: in the title strip, right of the title's start, left of the caption buttons.
  gint x = 0, y = 0, width = 0, height = 0;
  atk_component_get_extents(ATK_COMPONENT(note), &x, &y, &width, &height, ATK_XY_WINDOW);
  const Area strip = TitleStrip();
  EXPECT_GT(x, strip.left);
  EXPECT_EQ(x + width, strip.right);
  EXPECT_EQ(y, strip.top);
  EXPECT_EQ(height, strip.bottom - strip.top);

  // A countdown's changes are there to be read, without being told each second.
  ShowCaptionNote("stops in 12:34");
  ShowCaptionNote("stops in 12:33");
  EXPECT_EQ(LabelTexts(window), std::vector<std::string>{"stops in 12:33"});
  EXPECT_STREQ(atk_object_get_name(note), "stops in 12:33");
  EXPECT_TRUE(heard.told.empty());
  EXPECT_EQ(heard.added.size(), 1u);

  ShowCaptionNote("");
  EXPECT_EQ(heard.removed, std::vector<AtkObject*>{note});
  EXPECT_EQ(atk_object_get_n_accessible_children(window), widgets);
  EXPECT_TRUE(LabelTexts(window).empty());

  // Coming back, it is told at once.
  ShowCaptionNote("stops after this song");
  EXPECT_EQ(heard.told, std::vector<std::string>{"stops after this song"});
  EXPECT_EQ(heard.added.size(), 2u);
  g_signal_handler_disconnect(note, told);
  g_signal_handler_disconnect(window, added);
  g_signal_handler_disconnect(window, removed);
}

// The accessibility bus that the test environment's session bus hands out (at-spi's bus
// launcher, started on demand); "" when it has none.
std::string AccessibilityBus() {
  if (SessionBus().empty()) return "";
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      SessionBus().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return "";
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  std::string address;
  if (reply) {
    const gchar* value = nullptr;
    g_variant_get(reply, "(&s)", &value);
    address = value ? value : "";
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return address;
}

// A screen reader's look through at-spi (pyatspi) at the program: exit status 0 once the program
// is on the bus with a label named `text` whose text is `text` (`shown`), or without such a label
// (!`shown`), within 10 s. The program answers meanwhile.
int ScreenReaderFinds(const std::string& bus, const std::string& text, bool shown) {
  const std::string script = R"(
import sys, time
import pyatspi
sys.path.insert(0, sys.argv[1])
from atspi_tree import find
text, shown = sys.argv[2], sys.argv[3] == "shown"
for _ in range(100):
    app = find(pyatspi.Registry.getDesktop(0),
               lambda n: n.getRoleName() == "application" and n.name == "ormelund-radio", 1)
    note = app and find(app, lambda n: n.getRoleName() == "label" and n.name == text)
    if app and shown and note and note.queryText().getText(0, -1) == text:
        sys.exit(0)
    if app and not shown and not note:
        sys.exit(0)
    time.sleep(0.1)
print(f"the screen reader found {'no' if shown else 'a'} label {text!r}", file=sys.stderr)
sys.exit(1)
)";
  return ShellWhilePumping("AT_SPI_BUS_ADDRESS='" + bus + "' DBUS_SESSION_BUS_ADDRESS='" +
                           SessionBus() + "' timeout 30 /usr/bin/python3 -c '" + script + "' '" +
                           TEST_SOURCE_DIR + "/e2e' '" + text + "' " + (shown ? "shown" : "gone"));
}

// The toolkit's accessibility bridge on `bus` for the scope's time: the test environment keeps it
// off for the other tests. The variables keep their places in the environment (tests/ui/main.cpp
// puts them there) and only their values change: the toolkit's and the bus's threads read the
// environment meanwhile, and adding or removing a variable under them crashed one.
struct AccessibilityBridge {
  explicit AccessibilityBridge(const std::string& bus) {
    setenv("AT_SPI_BUS_ADDRESS", bus.c_str(), 1);
    setenv("NO_AT_BRIDGE", "0", 1);
    started = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
  }
  ~AccessibilityBridge() {
    if (started) atk_bridge_adaptor_cleanup();
    setenv("AT_SPI_BUS_ADDRESS", "", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  bool started = false;
};

TEST_F(CaptionNoteTest, AScreenReaderOnTheAccessibilityBusReadsTheNote) {
  const std::string bus = AccessibilityBus();
  ASSERT_NE(bus, "") << "the session bus hands out the accessibility bus";
  AccessibilityBridge bridge(bus);
  ASSERT_TRUE(bridge.started);
  Start(96);
  ShowCaptionNote("stops in 12:34");
  EXPECT_EQ(ScreenReaderFinds(bus, "stops in 12:34", true), 0);
  ShowCaptionNote("stops after this song");
  EXPECT_EQ(ScreenReaderFinds(bus, "stops after this song", true), 0);
  ShowCaptionNote("");
  EXPECT_EQ(ScreenReaderFinds(bus, "stops after this song", false), 0);
}

}  // namespace
