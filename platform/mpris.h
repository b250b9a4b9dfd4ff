// The program's entry as a media player on the desktop's session bus: the MPRIS D-Bus interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player on /org/mpris/MediaPlayer2, served by
// GDBus from the GLib main loop, so that commands arrive on the GUI thread between other events.
//
// Implements: Identity, DesktopEntry, CanRaise with Raise, CanQuit (false), PlaybackStatus,
// Play, Pause, PlayPause, Stop, Volume (read and write), Metadata (xesam:artist as a list,
// xesam:title, xesam:album, mpris:artUrl, mpris:trackid) and PropertiesChanged for what changes.
// Leaves out: seeking and positions (Position is 0, Seek and SetPosition do nothing), track
// changes (Next and Previous do nothing), track lists, playlists, rate, fullscreen, OpenUri
// (refused) and Quit (does nothing).
//
// Only a session bus that is already there is used (DBUS_SESSION_BUS_ADDRESS, else the user's
// bus socket); none is started. Without one, or when the bus refuses, nothing is published and
// nothing is reported.
#pragma once

#include <string>

// Keeps the session bus for the program's entry alone, so that the web engine's processes do
// not publish a media-player entry of their own for the page's audio: everything started after
// this call (the toolkit, the engine and its processes) finds no session bus. The accessibility
// bus, which they find through the session bus, is looked up here and handed on to them. Call
// it before the toolkit starts.
void ReserveSessionBus();

// What the listener hears, as the player page reports it and the entry tells the desktop.
enum class Playback { Stopped, Playing, Paused };

enum class MediaCommand { Raise, Play, Pause, PlayPause, Stop, SetVolume };

// Called on the GUI thread for each command from the bus; `volume` belongs to SetVolume
// (already limited to 0 to 1).
using MediaCommandHandler = void (*)(MediaCommand command, double volume);

// The song the entry names; all empty: no song.
struct MediaSong {
  std::string artist;
  std::string title;
  std::string album;
  std::string art_file;  // absolute path of a picture, or empty
};

// Starts publishing the entry as org.mpris.MediaPlayer2.<name> (or <name>.instance<pid> when
// another process holds that name) and returns at once; the bus connection is made in the
// background. False when there is no session bus to publish on. Further calls change nothing.
// Track ids are object paths below the desktop entry's name, its dots as slashes (for
// "org.example.Player": /org/example/Player/song1, song2...).
bool PublishMediaPlayer(const std::string& name, const std::string& identity,
                        const std::string& desktop_entry, MediaCommandHandler handler);

// The entry's song, playback and volume. Each call that changes a property reports the change to
// the bus (when published); one that changes nothing reports nothing. A new song gets a new
// track id.
void SetMediaSong(const MediaSong& song);
void SetMediaPlayback(Playback playback);
void SetMediaVolume(double volume);
