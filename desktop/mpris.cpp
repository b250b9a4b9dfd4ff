// The media-player entry on the session bus, over GDBus.
#include "desktop/mpris.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "desktop/internal.h"

namespace {

// Shows the program as a media player on the session bus. PublishMediaPlayer registers one object
// with two interfaces and asks for a bus name; clients then read their properties out of Entry,
// and their commands go to the program's handler. The setters store what the program reports and
// signal the change while the name is held. A running position is not signalled: the code works
// out what clients would count for themselves, and JudgeMediaPosition emits Seeked when that is
// too far from the real position.
constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* RootInterface = "org.mpris.MediaPlayer2";
constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";

// GDBus checks calls against this description before the handlers below run, so argument types and
// write access are settled by then. A property added here also needs an answer in RootProperty or
// PlayerProperty.
constexpr const char* Introspection = R"xml(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)xml";

// Changes of the volume smaller than this are the sound server's rounding, not the listener's.
constexpr double VolumeStep = 0.0005;

struct MediaPlayerEntry {
  bool started = false;
  // Says that a bus connection was found, which later calls of PublishMediaPlayer return; whether
  // the name is held is `published`.
  bool on_bus = false;
  std::string name, identity, desktop_entry;
  std::string track_folder;  // the desktop entry's name as an object path, "/" at both ends
  MediaCommandHandler handler = nullptr;
  MediaPositionReader position = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint objects[2] = {0, 0};
  guint owner = 0;
  // Limits the change to a name of its own to one attempt.
  bool tried_instance = false;
  // True only while a bus name is held; ReportChange and the Seeked signal depend on it.
  bool published = false;

  MediaSong song;
  unsigned long track = 0;  // numbers the songs for their track ids
  Playback playback = Playback::Stopped;
  double volume = 0.5;

  // What clients hold as the position: `told` (µs) at the monotonic time `told_at`, counting on
  // from there while Playing.
  int64_t told = 0;
  int64_t told_at = 0;
  bool track_unjudged = false;  // a new track whose start has not been judged yet
};

MediaPlayerEntry Entry;

// One non-empty text is enough; with all three empty the metadata is an empty map and the position
// 0.
bool HasSong() {
  return !Entry.song.artist.empty() || !Entry.song.title.empty() || !Entry.song.album.empty();
}

// Returns a floating value, which the caller must hand on to a consumer or sink. Length and cover
// are left out when unknown rather than sent empty.
GVariant* Metadata() {
  GVariantBuilder map;
  g_variant_builder_init(&map, G_VARIANT_TYPE("a{sv}"));
  if (HasSong()) {
    // With the folder "/org/example/Player/" and the third track this gives
    // "/org/example/Player/song3". The number changes with the track, so clients can tell two
    // tracks apart.
    std::string track = Entry.track_folder + "song" + std::to_string(Entry.track);
    g_variant_builder_add(&map, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
    const char* artists[] = {Entry.song.artist.c_str(), nullptr};
    g_variant_builder_add(&map, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    g_variant_builder_add(&map, "{sv}", "xesam:title",
                          g_variant_new_string(Entry.song.title.c_str()));
    g_variant_builder_add(&map, "{sv}", "xesam:album",
                          g_variant_new_string(Entry.song.album.c_str()));
    if (Entry.song.length > 0)
      g_variant_builder_add(&map, "{sv}", "mpris:length", g_variant_new_int64(Entry.song.length));
    if (!Entry.song.art_file.empty()) {
      // The conversion fails for a path that is not absolute; the song then goes out without a
      // cover.
      if (gchar* uri = g_filename_to_uri(Entry.song.art_file.c_str(), nullptr, nullptr)) {
        g_variant_builder_add(&map, "{sv}", "mpris:artUrl", g_variant_new_string(uri));
        g_free(uri);
      }
    }
  }
  return g_variant_builder_end(&map);
}

int64_t EntryPosition() {
  return HasSong() && Entry.position ? Entry.position() : 0;
}

// Where clients that were told `told` at `told_at` believe the song is now.
int64_t ClientsEntryPosition(int64_t now) {
  // For example, told 0 and asked 200 s later while Playing gives 200 s, cut to 180 s when the
  // song is that long. When not Playing, the told value stands still.
  int64_t held = Entry.told;
  if (Entry.playback == Playback::Playing) held += now - Entry.told_at;
  return Entry.song.length > 0 ? std::min(held, Entry.song.length) : held;
}

// Both values must change together, as the count runs from the pair.
void TellEntryPosition(int64_t position, int64_t now) {
  Entry.told = position;
  Entry.told_at = now;
}

const char* PlaybackName() {
  switch (Entry.playback) {
    case Playback::Playing:
      return "Playing";
    case Playback::Paused:
      return "Paused";
    default:
      return "Stopped";
  }
}

GVariant* RootProperty(const gchar* name) {
  if (g_strcmp0(name, "CanRaise") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "CanQuit") == 0 || g_strcmp0(name, "HasTrackList") == 0)
    return g_variant_new_boolean(FALSE);
  if (g_strcmp0(name, "Identity") == 0) return g_variant_new_string(Entry.identity.c_str());
  if (g_strcmp0(name, "DesktopEntry") == 0)
    return g_variant_new_string(Entry.desktop_entry.c_str());
  if (g_strcmp0(name, "SupportedUriSchemes") == 0 || g_strcmp0(name, "SupportedMimeTypes") == 0)
    return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// Position is read afresh from the program at each request, while the other values come from Entry
// or are fixed. A nullptr result makes OnGetProperty report an unknown property.
GVariant* PlayerProperty(const gchar* name) {
  if (g_strcmp0(name, "PlaybackStatus") == 0) return g_variant_new_string(PlaybackName());
  if (g_strcmp0(name, "Metadata") == 0) return Metadata();
  if (g_strcmp0(name, "Volume") == 0) return g_variant_new_double(Entry.volume);
  if (g_strcmp0(name, "Position") == 0) return g_variant_new_int64(EntryPosition());
  if (g_strcmp0(name, "Rate") == 0 || g_strcmp0(name, "MinimumRate") == 0 ||
      g_strcmp0(name, "MaximumRate") == 0)
    return g_variant_new_double(1.0);
  if (g_strcmp0(name, "CanPlay") == 0 || g_strcmp0(name, "CanPause") == 0 ||
      g_strcmp0(name, "CanControl") == 0)
    return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "CanGoNext") == 0 || g_strcmp0(name, "CanGoPrevious") == 0 ||
      g_strcmp0(name, "CanSeek") == 0)
    return g_variant_new_boolean(FALSE);
  return nullptr;
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                        const gchar* name, GError** error, gpointer) {
  GVariant* value =
      g_strcmp0(interface, RootInterface) == 0 ? RootProperty(name) : PlayerProperty(name);
  // GDBus needs the error set whenever no value is returned.
  if (!value)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return value;
}

void Command(MediaCommand command, double volume = 0) {
  if (Entry.handler) Entry.handler(command, volume);
}

gboolean OnSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* name, GVariant* value, GError** error, gpointer) {
  if (g_strcmp0(name, "Volume") == 0) {
    double volume = g_variant_get_double(value);
    // fmax would turn a NaN into 0 and mute the player, so the present volume is sent instead.
    // Other values are clamped: 1.7 becomes 1.0 and -0.2 becomes 0.
    if (std::isnan(volume)) volume = Entry.volume;
    // Entry.volume is not touched here: clients see the new value once the program reports it
    // through SetMediaVolume.
    Command(MediaCommand::SetVolume, std::fmin(1.0, std::fmax(0.0, volume)));
    return TRUE;
  }
  if (g_strcmp0(name, "Rate") == 0) return TRUE;  // live radio plays at its one rate
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
  return FALSE;
}

void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  // The reply goes out first: a command may take its time (Raise waits for the window manager).
  if (g_strcmp0(method, "OpenUri") == 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                          "This player plays its one station");
    return;
  }
  // The invocation is used up by this reply, so the commands below have no way to report a failure
  // to the caller.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Raise") == 0) Command(MediaCommand::Raise);
  if (g_strcmp0(method, "Play") == 0) Command(MediaCommand::Play);
  if (g_strcmp0(method, "Pause") == 0) Command(MediaCommand::Pause);
  if (g_strcmp0(method, "PlayPause") == 0) Command(MediaCommand::PlayPause);
  if (g_strcmp0(method, "Stop") == 0) Command(MediaCommand::Stop);
  // Quit, Next, Previous, Seek and SetPosition: nothing to do for one live station.
}

// Serves both interfaces; OnGetProperty tells them apart by the interface name, OnMethodCall by
// the method name alone.
const GDBusInterfaceVTable VTable = {OnMethodCall, OnGetProperty, OnSetProperty, {}};

// Takes over the floating `value` in either case. Unpublished, it is sunk and released here, or it
// would leak; otherwise the builder takes it.
void ReportChange(const char* property, GVariant* value) {
  if (!Entry.published) {
    g_variant_unref(g_variant_ref_sink(value));
    return;
  }
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", property, value);
  // The last nullptr inside the tuple stands for an empty list of invalidated properties, as the
  // new value travels with the signal.
  g_dbus_connection_emit_signal(
      Entry.bus, nullptr, ObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}as)", PlayerInterface, &changed, nullptr), nullptr);
}

void OwnName(const std::string& name);

void OnNameAcquired(GDBusConnection*, const gchar*, gpointer) {
  Entry.published = true;
}

void OnNameLost(GDBusConnection* bus, const gchar*, gpointer) {
  Entry.published = false;
  // GDBus passes no connection when the bus itself has gone, and then another name would not help.
  // A second loss also ends here, leaving the entry unpublished.
  if (!bus || Entry.tried_instance) return;
  // Another process holds the plain name: this one takes a name of its own.
  Entry.tried_instance = true;
  // The old request is dropped first, because OwnName overwrites the id needed to release it.
  g_bus_unown_name(Entry.owner);
  Entry.owner = 0;
  OwnName(Entry.name + ".instance" + std::to_string(getpid()));
}

void OwnName(const std::string& name) {
  std::string bus_name = std::string(RootInterface) + "." + name;
  // Without queueing, a name that is already taken is reported to OnNameLost, which can then
  // choose another one.
  Entry.owner =
      g_bus_own_name_on_connection(Entry.bus, bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                   OnNameAcquired, OnNameLost, nullptr, nullptr);
}

}  // namespace

// Only the first call has an effect; later ones ignore their arguments and return the first
// result. Without a session bus it returns false, and the setters go on storing values without
// sending signals.
bool PublishMediaPlayer(const std::string& name, const std::string& identity,
                        const std::string& desktop_entry, MediaCommandHandler handler,
                        MediaPositionReader position) {
  if (Entry.started) return Entry.on_bus;
  Entry.started = true;
  Entry.name = name;
  Entry.identity = identity;
  Entry.desktop_entry = desktop_entry;
  Entry.track_folder = "/";
  // Dots become slashes, so "org.example.Player" yields "/org/example/Player/".
  for (char c : desktop_entry) Entry.track_folder += c == '.' ? '/' : c;
  Entry.track_folder += '/';
  Entry.handler = handler;
  Entry.position = position;
  Entry.bus = ProgramSessionBus();
  if (!Entry.bus) return false;
  Entry.on_bus = true;
  Entry.node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
  for (int i = 0; i < 2; ++i)
    Entry.objects[i] = g_dbus_connection_register_object(
        Entry.bus, ObjectPath, Entry.node->interfaces[i], &VTable, nullptr, nullptr, nullptr);
  // Comes after the objects are registered, so that a client that sees the name appear finds them
  // in place.
  OwnName(Entry.name);
  return true;
}

// Artist, title and album decide whether the track is new. A cover or length that arrives later
// changes the metadata but keeps the track id and the position.
void SetMediaSong(const MediaSong& song) {
  const bool same_track = song.artist == Entry.song.artist && song.title == Entry.song.title &&
                          song.album == Entry.song.album;
  if (same_track && song.art_file == Entry.song.art_file && song.length == Entry.song.length)
    return;
  Entry.song = song;
  if (!same_track) {
    ++Entry.track;
    TellEntryPosition(0, g_get_monotonic_time());  // where clients start a new track
    Entry.track_unjudged = true;
  }
  ReportChange("Metadata", Metadata());
}

// Compares the program's position with the one clients count to, and corrects them only beyond the
// slack. Outside Playing, just a new track is judged, once, since its clients assume a start at 0.
void JudgeMediaPosition() {
  const bool new_track = Entry.track_unjudged;
  // Cleared before the early return, so a track gets this one judgement even when there is no song
  // to judge.
  Entry.track_unjudged = false;
  if (!HasSong() || (Entry.playback != Playback::Playing && !new_track)) return;
  const int64_t now = g_get_monotonic_time();
  const int64_t position = EntryPosition();
  if (std::llabs(position - ClientsEntryPosition(now)) <= MediaPositionSlack) return;
  // Stored before the signal and even without one, so that the next judgement starts from the
  // corrected position.
  TellEntryPosition(position, now);
  if (Entry.published)
    g_dbus_connection_emit_signal(Entry.bus, nullptr, ObjectPath, PlayerInterface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(position)), nullptr);
}

void SetMediaPlayback(Playback playback) {
  if (playback == Entry.playback) return;
  // Clients stop counting on when the playing stops, and count on from there when it resumes.
  const int64_t now = g_get_monotonic_time();
  // Must run before Entry.playback changes, as the old state decides whether the time since
  // `told_at` counts. Told 10 s and paused 30 s later, clients hold 40 s; resumed after a minute,
  // they count on from 40 s.
  TellEntryPosition(ClientsEntryPosition(now), now);
  Entry.playback = playback;
  ReportChange("PlaybackStatus", g_variant_new_string(PlaybackName()));
}

void SetMediaVolume(double volume) {
  // The comparison is with the last reported volume, so small steps that are each ignored still
  // add up and are reported once their sum reaches the limit.
  if (std::fabs(volume - Entry.volume) < VolumeStep) return;
  Entry.volume = volume;
  ReportChange("Volume", g_variant_new_double(volume));
}
