// One song change as the running program hears it: a tick of the tracker hands the song to the
// one handler start-up installs, and from there it reaches the now-playing panel, the media-player
// entry on the session bus and the screen reader's rows, each once; the entry's progress follows
// the service clock.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/service_fixture.h"
#include "app/now_playing.h"
#include "app/tracker.h"
#include "desktop/mpris.h"
#include "ids/ids.h"
#include "panels/now_playing.h"
#include "pictures.h"
#include "store/preferences.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

const std::string WalkSongPath = "/station/ormelund-radio/current_song";

int PanelRedraws = 0;
std::vector<std::string> EntryTitles;  // xesam:title of each Metadata change on the bus
int ArtistAnnouncements = 0;           // new texts the artist row told the screen reader
std::vector<int64_t> EntryLengths;     // mpris:length of each Metadata change, -1: none
std::vector<std::string> EntryTracks;  // mpris:trackid of each Metadata change
std::vector<int64_t> Seeks;            // the position of each Seeked signal

void OnNowPlayingCounted() {
  if (CurrentEventType() == EventTypeRedraw) ++PanelRedraws;
  OnNowPlayingEvent();
}

void OnEntryChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parameters, gpointer) {
  GVariant* changed = g_variant_get_child_value(parameters, 1);
  if (GVariant* metadata = g_variant_lookup_value(changed, "Metadata", G_VARIANT_TYPE("a{sv}"))) {
    const gchar* title = "";
    g_variant_lookup(metadata, "xesam:title", "&s", &title);
    EntryTitles.push_back(title);
    gint64 length = -1;
    g_variant_lookup(metadata, "mpris:length", "x", &length);
    EntryLengths.push_back(length);
    const gchar* track = "";
    g_variant_lookup(metadata, "mpris:trackid", "&o", &track);
    EntryTracks.push_back(track);
    g_variant_unref(metadata);
  }
  g_variant_unref(changed);
}

void OnEntrySeeked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GVariant* parameters, gpointer) {
  gint64 position = 0;
  g_variant_get(parameters, "(x)", &position);
  Seeks.push_back(position);
}

void OnArtistInserted(AtkText*, gint, gint, gchar*, gpointer) {
  ++ArtistAnnouncements;
}

// The accessible object of the canvas that screen readers know as "now playing".
AtkObject* FindPanel(GtkWidget* widget) {
  if (GTK_IS_DRAWING_AREA(widget)) {
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    const gchar* name = atk_object_get_name(accessible);
    if (name && std::string(name) == "now playing") return accessible;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  AtkObject* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next)
    found = FindPanel(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

class SongWalkTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_FALSE(SessionBus().empty()) << "run under tools/test-env.sh, which gives a session bus";
    folder_ = MakeTempFolder();
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    StartPlayerWindow(96);
    // The test ticks itself; a tick of the timer still under way ends first.
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000));
    StopTimer(MainWindow, PollTimer);
    AppSettings.MainStation = "ormelund-radio";
    CurrentSong = {};
    SongRequestedAt = -1;
    BindControl(CanvasNowPlaying, OnNowPlayingCounted);

    bus_ = g_dbus_connection_new_for_address_sync(
        SessionBus().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr);
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        "/org/mpris/MediaPlayer2", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnEntryChanged, nullptr,
        nullptr);
    seeked_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.mpris.MediaPlayer2.Player", "Seeked", "/org/mpris/MediaPlayer2",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnEntrySeeked, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([this] { return EntryOnBus(); }, 10000)) << "the entry is published";

    GtkWidget* window = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
      if (!window && FindPanel(GTK_WIDGET(item->data))) window = GTK_WIDGET(item->data);
    g_list_free(windows);
    ASSERT_NE(window, nullptr) << "a canvas named \"now playing\"";
    panel_ = FindPanel(window);
    ASSERT_EQ(atk_object_get_n_accessible_children(panel_), 4);
    artist_row_ = atk_object_ref_accessible_child(panel_, 0);
    inserted_ = g_signal_connect(artist_row_, "text-insert", G_CALLBACK(OnArtistInserted), nullptr);

    PumpEvents(200);  // whatever start-up still had to say
    PanelRedraws = 0;
    EntryTitles.clear();
    EntryLengths.clear();
    EntryTracks.clear();
    Seeks.clear();
    ArtistAnnouncements = 0;
  }
  void TearDown() override {
    if (artist_row_) {
      g_signal_handler_disconnect(artist_row_, inserted_);
      g_object_unref(artist_row_);
    }
    if (bus_) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      g_dbus_connection_signal_unsubscribe(bus_, seeked_);
      g_object_unref(bus_);
    }
    InstallNowPlaying(nullptr);
    CloseAllWindows();
    CurrentSong = {};
    RemoveFolder(folder_);
  }

  bool EntryOnBus() const {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.mpris.MediaPlayer2.ormelund_radio"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned;
  }

  // The rows' texts, as a screen reader reads them.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < atk_object_get_n_accessible_children(panel_); ++i) {
      AtkObject* row = atk_object_ref_accessible_child(panel_, i);
      gchar* text = atk_text_get_text(ATK_TEXT(row), 0, -1);
      rows.push_back(text ? text : "");
      g_free(text);
      g_object_unref(row);
    }
    return rows;
  }

  // A property of the entry's player interface as the bus gives it (nullptr: an error). The
  // program answers on this thread's main loop, so the call is pumped, not waited for.
  GVariant* PlayerProperty(const char* name) const {
    struct Call {
      bool done = false;
      GVariant* reply = nullptr;
    } call;
    g_dbus_connection_call(
        bus_, "org.mpris.MediaPlayer2.ormelund_radio", "/org/mpris/MediaPlayer2",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", name), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer data) {
          Call* done = static_cast<Call*>(data);
          done->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
          done->done = true;
        },
        &call);
    PumpUntil([&call] { return call.done; }, 5000);
    if (!call.reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(call.reply, "(v)", &value);
    g_variant_unref(call.reply);
    return value;
  }
  int64_t Position() const {
    GVariant* value = PlayerProperty("Position");
    const int64_t position = value ? g_variant_get_int64(value) : -1;
    if (value) g_variant_unref(value);
    return position;
  }

  // The service's clock and a song of its own times.
  static void AnswerTimes(const std::string& clock, const std::string& title,
                          const std::string& started_at, const std::string& ends_at) {
    service->Set("/time", "\"" + clock + "\"");
    service->Set(WalkSongPath,
                 SongJson(SongRecord(title, "Hedda", "Nordlicht", started_at, ends_at)));
  }

  // The service's clock and its current song.
  static void Answer(const std::string& clock, const std::string& title,
                     const std::string& ends_at) {
    service->Set("/time", "\"" + clock + "\"");
    service->Set(WalkSongPath,
                 SongJson(SongRecord(title, "Hedda", "Nordlicht", "2024-02-29 12:31:00", ends_at)));
  }

  // One tick carried to its end, then what it posted and sent: until the bus has told of
  // `titles` songs in all, and a moment more for any report too many.
  static void Tick(size_t titles) {
    OnPollTimer();
    ASSERT_TRUE(WaitTimerTickEnd(MainWindow, PollTimer, 20000));
    PumpUntil([titles] { return EntryTitles.size() >= titles; }, 5000);
    PumpEvents(300);
  }

  std::string folder_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  guint seeked_ = 0;
  AtkObject* panel_ = nullptr;
  AtkObject* artist_row_ = nullptr;
  gulong inserted_ = 0;
};

TEST_F(SongWalkTest, ASongChangeReachesThePanelTheEntryAndTheRowsOnceEach) {
  // A new song, ending 33 s after the clock: 75 s left with the delay of 42 s.
  Answer("2024-02-29 12:34:56", "Lux", "2024-02-29 12:35:29");
  Tick(1);
  EXPECT_EQ(PanelRedraws, 1);
  const Picture canvas = SurfacePicture(CanvasSurface(CanvasNowPlaying));
  EXPECT_EQ(PictureDifferences(canvas, DrawTexts(canvas.width, canvas.height, 96,
                                                 PanelTexts("Hedda", "Lux", "Nordlicht"))),
            "")
      << "the panel shows the song, its countdown erased by the redraw";
  EXPECT_EQ(EntryTitles, std::vector<std::string>{"Lux"});
  EXPECT_EQ(ArtistAnnouncements, 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Artist: Hedda", "Title: Lux", "Album: Nordlicht",
                                              "Time left: "}));

  // The same song a second later: only the countdown moves, in the panel and the rows alike.
  Answer("2024-02-29 12:34:57", "Lux", "2024-02-29 12:35:29");
  Tick(1);
  EXPECT_EQ(PanelRedraws, 1);
  EXPECT_EQ(EntryTitles, std::vector<std::string>{"Lux"});
  EXPECT_EQ(ArtistAnnouncements, 1);
  EXPECT_EQ(Rows().back(), "Time left: 01 : 14");

  // Once it is over (its end plus the delay), the next song: once more each.
  Answer("2024-02-29 12:36:11", "Nox", "2024-02-29 12:39:00");
  Tick(2);
  EXPECT_EQ(PanelRedraws, 2);
  EXPECT_EQ(EntryTitles, (std::vector<std::string>{"Lux", "Nox"}));
  EXPECT_EQ(ArtistAnnouncements, 1) << "the artist stayed: nothing new to announce";
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Artist: Hedda", "Title: Nox", "Album: Nordlicht",
                                              "Time left: "}));
}

// The entry's progress: the song's length, where the listener is in it when read, and Seeked when
// the position clients count on from what they were told is more than a second off.
TEST_F(SongWalkTest, TheEntryShowsTheSongsLengthAndWhereTheListenerIs) {
  constexpr int64_t Second = 1000000;
  // Within a second of `expected`, as a client compares it.
  auto near = [](int64_t position, int64_t expected) {
    return position >= expected - Second && position <= expected + Second;
  };
  for (const char* name : {"Rate", "MinimumRate", "MaximumRate"}) {
    GVariant* rate = PlayerProperty(name);
    ASSERT_NE(rate, nullptr) << name;
    EXPECT_EQ(g_variant_get_double(rate), 1.0) << name;
    g_variant_unref(rate);
  }
  GVariant* can_seek = PlayerProperty("CanSeek");
  ASSERT_NE(can_seek, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(can_seek));
  g_variant_unref(can_seek);

  // The program starts part-way into a song of 4:29 heard from 12:31:42: 194 s in.
  AnswerTimes("2024-02-29 12:34:56", "Lux", "2024-02-29 12:31:00", "2024-02-29 12:35:29");
  Tick(1);
  ASSERT_EQ(EntryTitles, std::vector<std::string>{"Lux"});
  EXPECT_EQ(EntryLengths, std::vector<int64_t>{269 * Second});
  ASSERT_EQ(Seeks.size(), 1u) << "a song that starts part-way is told at once";
  EXPECT_TRUE(near(Seeks[0], 194 * Second)) << Seeks[0];
  EXPECT_TRUE(near(Position(), 194 * Second)) << Position();

  // While playing, clients count on; a clock 10 s ahead of what they count makes one Seeked,
  // the next second's answer none.
  SetMediaPlayback(Playback::Playing);
  AnswerTimes("2024-02-29 12:35:06", "Lux", "2024-02-29 12:31:00", "2024-02-29 12:35:29");
  Tick(1);
  ASSERT_EQ(Seeks.size(), 2u);
  EXPECT_TRUE(near(Seeks[1], 204 * Second)) << Seeks[1];
  AnswerTimes("2024-02-29 12:35:07", "Lux", "2024-02-29 12:31:00", "2024-02-29 12:35:29");
  Tick(1);
  EXPECT_EQ(Seeks.size(), 2u) << "within a second of what clients count: nothing to tell";
  EXPECT_TRUE(near(Position(), 205 * Second)) << Position();
  EXPECT_EQ(EntryTitles.size(), 1u) << "the same song and length: the metadata is as it was";

  // The next song heard from its start: a new track id and length, at 0, no Seeked.
  AnswerTimes("2024-02-29 12:36:11", "Nox", "2024-02-29 12:35:29", "2024-02-29 12:39:00");
  Tick(2);
  ASSERT_EQ(EntryTitles, (std::vector<std::string>{"Lux", "Nox"}));
  EXPECT_EQ(EntryLengths, (std::vector<int64_t>{269 * Second, 211 * Second}));
  EXPECT_NE(EntryTracks[0], EntryTracks[1]);
  EXPECT_EQ(Seeks.size(), 2u);
  EXPECT_TRUE(near(Position(), 0)) << Position();

  // A song whose end is beyond a day has no length, and its position is not held by one.
  AnswerTimes("2024-02-29 12:40:00", "Vela", "2024-02-29 12:39:00", "2024-03-02 12:00:00");
  Tick(3);
  ASSERT_EQ(EntryTitles.size(), 3u);
  EXPECT_EQ(EntryLengths.back(), -1);
  EXPECT_TRUE(near(Position(), 18 * Second)) << Position();

  // Paused, clients hold their position: a clock jump is told only once playing again.
  SetMediaPlayback(Playback::Paused);
  const size_t seeks = Seeks.size();
  AnswerTimes("2024-02-29 12:41:00", "Vela", "2024-02-29 12:39:00", "2024-03-02 12:00:00");
  Tick(3);
  EXPECT_EQ(Seeks.size(), seeks);
  SetMediaPlayback(Playback::Playing);
  Tick(3);
  ASSERT_EQ(Seeks.size(), seeks + 1);
  EXPECT_TRUE(near(Seeks.back(), 78 * Second)) << Seeks.back();
}

// The handler is the song's only way out of the tracker: without it a new song reaches none of
// them, and the panel relays nothing on its own.
TEST_F(SongWalkTest, WithoutTheHandlerNoneOfThemHearsOfTheSong) {
  InstallNowPlaying(nullptr);
  Answer("2024-02-29 12:34:56", "Vela", "2024-02-29 12:35:29");
  const std::vector<std::string> rows = Rows();
  Tick(0);
  ASSERT_EQ(CurrentSong.title, "Vela") << "the tracker took the song";
  EXPECT_EQ(PanelRedraws, 0);
  EXPECT_TRUE(EntryTitles.empty());
  EXPECT_EQ(Rows(), rows);

  // The panel's own redraw shows what it was handed last (nothing), and tells no one.
  DispatchControlEventNow(MainWindow, CanvasNowPlaying, EventTypeRedraw, 0);
  PumpEvents(300);
  EXPECT_TRUE(EntryTitles.empty());
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(ArtistAnnouncements, 0);

  InstallNowPlaying(OnNowPlaying);
  Answer("2024-02-29 12:36:11", "Stella", "2024-02-29 12:39:00");
  Tick(1);
  EXPECT_EQ(PanelRedraws, 2);  // the one dispatched above, and the new song's
  EXPECT_EQ(EntryTitles, std::vector<std::string>{"Stella"});
  EXPECT_EQ(ArtistAnnouncements, 1);
}

}  // namespace
