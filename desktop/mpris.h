// The program's entry as a media player on the desktop's session bus: the MPRIS D-Bus interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player on /org/mpris/MediaPlayer2, served by
// GDBus from the GLib main loop, so that commands arrive on the GUI thread between other events.
//
// Implements: Identity, DesktopEntry, CanRaise with Raise, CanQuit (false), PlaybackStatus,
// Play, Pause, PlayPause, Stop, Volume (read and write), Metadata (xesam:artist as a list,
// xesam:title, xesam:album, mpris:artUrl, mpris:trackid, mpris:length when the song has one),
// PropertiesChanged for what changes, Position (read from the program when asked), Rate,
// MinimumRate and MaximumRate (1.0) and Seeked when clients would show a wrong position.
// Leaves out: seeking (CanSeek is false; Seek and SetPosition do nothing), track changes (Next
// and Previous do nothing), track lists, playlists, fullscreen, OpenUri (refused) and Quit (does
// nothing).
//
// It is published on the program's one connection to a session bus that is already there
// (session_bus.h); none is started. Without one, or when the bus refuses, nothing is published and
// nothing is reported.
#pragma once

#include <cstdint>
#include <string>

#include "base/playback.h"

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
  int64_t length = -1;   // microseconds; not more than 0: unknown
};

// The listener's position in the song, in microseconds, at the moment of the call.
using MediaPositionReader = int64_t (*)();

// Starts publishing the entry as org.mpris.MediaPlayer2.<name> (or <name>.instance<pid> when
// another process holds that name) and returns at once; the name is taken in the background.
// False when there is no session bus to publish on. Further calls change nothing.
// Track ids are object paths below the desktop entry's name, its dots as slashes (for
// "org.example.Player": /org/example/Player/song1, song2...). Position asks `position` (without
// one, or without a song, it is 0).
bool PublishMediaPlayer(const std::string& name, const std::string& identity,
                        const std::string& desktop_entry, MediaCommandHandler handler,
                        MediaPositionReader position = nullptr);

// The entry's song, playback and volume. Each call that changes a property reports the change to
// the bus (when published); one that changes nothing reports nothing. A new song gets a new
// track id (clients start it at 0); a new length alone changes the metadata, not the track.
void SetMediaSong(const MediaSong& song);
void SetMediaPlayback(Playback playback);
void SetMediaVolume(double volume);

// Tells clients the position (the Seeked signal) when the one they hold is off by more than
// MediaPositionSlack: they start each track at 0 and count on from the last position they were
// told at rate 1 while Playing, up to the length. Judged when called (at the tracker's ticks,
// right after the song is set): while Playing, and for a new track also while paused or stopped,
// so that a song that starts part-way is told at once. While paused, clients hold their position
// and the program does not correct them at every tick; the jump that the stream's rejoin makes
// is told at the first tick after playing again.
constexpr int64_t MediaPositionSlack = 1000000;
void JudgeMediaPosition();
