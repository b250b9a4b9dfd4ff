#include "app/desktop.h"

#include <map>
#include <string>
#include <vector>

#include "app/menu.h"
#include "app/renewal.h"
#include "app/stop_timer.h"
#include "app/tracker.h"
#include "base/files.h"
#include "base/i18n.h"
#include "desktop/mpris.h"
#include "desktop/notify.h"
#include "ids/ids.h"
#include "panels/logo.h"
#include "panels/now_playing.h"
#include "panels/now_playing_layout.h"
#include "player/listener.h"
#include "station/song_clock.h"
#include "store/history.h"
#include "store/preferences.h"
#include "toolkit/accessibility.h"
#include "toolkit/keys.h"
#include "toolkit/webview.h"
#include "toolkit/window.h"

namespace {

constexpr const char* PlayerName = "ormelund_radio";  // org.mpris.MediaPlayer2.ormelund_radio
constexpr const char* Identity = "Ormelund-Radio";
constexpr const char* DesktopEntry = "net.ormelund.Radio";
constexpr const char* ArtFileName = "logo.jpg";

// The now-playing panel's rows as text, with their boxes in the canvas (pixels, as drawn).
enum Row { ArtistRow, TitleRow, AlbumRow, TimeLeftRow };
// A row's box: from its label to the panel's right end.
AccessibleLine RowBox(const PanelRow& place) {
  return {"", RowLabelX, place.y, PanelWidth - RowLabelX, place.height};
}
const AccessibleLine RowBoxes[] = {RowBox(ArtistRowPlace), RowBox(TitleRowPlace),
                                   RowBox(AlbumRowPlace), RowBox(TimeLeftRowPlace)};
const char* const RowLabels[] = {"Artist: ", "Title: ", "Album: ", "Time left: "};

std::string RowValues[4];
bool OnBus = false;

// The songs the notifications told of, by the number in the key of their "Like" button, so that
// a notification still on the screen likes its own song after the next one began.
constexpr const char* LikeActionPrefix = "like-";
constexpr size_t NotifiedSongsKept = 32;
std::map<unsigned long, LikedSong> NotifiedSongs;
unsigned long NotifiedCount = 0;

void OnNotificationAction(const std::string& key) {
  if (key.rfind(LikeActionPrefix, 0) != 0) return;
  const std::string number = key.substr(std::string(LikeActionPrefix).size());
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
  auto found = NotifiedSongs.find(std::stoul(number));
  if (found != NotifiedSongs.end()) SetSongLiked(found->second, true);
}

// The song the media-player entry names, kept for the position that clients read between ticks;
// EntryHasSong once a tick has handed on a new song (before that the entry names none).
LFM::api_current_song EntrySong;
bool EntryHasSong = false;

int64_t OnMediaPositionRead() {
  return SongPositionMicroseconds(EntrySong, ServiceClockMicroseconds(), StreamDelay);
}

void ShowRows(bool announce) {
  std::vector<AccessibleLine> lines;
  for (int row = ArtistRow; row <= TimeLeftRow; ++row) {
    lines.push_back(RowBoxes[row]);
    lines.back().text = RowLabels[row] + RowValues[row];
  }
  SetCanvasLines(CanvasNowPlaying, lines, announce);
}

// The station logo as a file that the desktop's media controls can show; "" when it cannot be
// written. Written once a run, and only when its bytes differ.
const std::string& ArtFile() {
  static std::string path;
  static bool tried = false;
  if (tried) return path;
  tried = true;
  std::string folder = UserCacheFolder();
  if (folder.empty()) return path;
  folder += ProgramFolderName;
  CreateFolderPath(folder, -1);
  std::string file = folder + ArtFileName;
  std::string logo(reinterpret_cast<const char*>(LogoPicture), LogoPictureSize);
  std::string stored;
  if ((ReadWholeFile(file, &stored, LogoPictureSize + 1) && stored == logo) ||
      WriteFileAtomically(file, logo))
    path = file;
  return path;
}

void OnListenerChange() {
  SetMediaPlayback(Listener.playback);
  SetMediaVolume(Listener.volume);
  NoteListenerForStopPlan();
  NoteListenerForEngineRenewal();
}

void OnMediaCommand(MediaCommand command, double volume) {
  switch (command) {
    case MediaCommand::Raise:
      RaiseWindow(MainWindow);
      break;
    case MediaCommand::Play:
      Listen();
      break;
    case MediaCommand::Pause:
      PauseListening();
      break;
    case MediaCommand::PlayPause:
      TogglePlayback();
      break;
    case MediaCommand::Stop:
      StopListening();
      break;
    case MediaCommand::SetVolume:
      SetListenerVolume(volume);
      break;
  }
}

bool OnWindowKey(WindowKey key) {
  switch (key) {
    case WindowKey::Space:
      TogglePlayback();
      break;
    case WindowKey::Up:
    case WindowKey::Plus:
      StepVolumeUp();
      break;
    case WindowKey::Down:
    case WindowKey::Minus:
      StepVolumeDown();
      break;
    case WindowKey::M:
      ToggleMute();
      break;
    case WindowKey::L:
      ToggleLikeOfSongPlaying();
      break;
    case WindowKey::Menu:
      OpenWindowMenuFromKeyboard();
      break;
    case WindowKey::Copy:
      CopySongOnDisplay();
      break;
  }
  return true;
}

}  // namespace

void ShowOnDesktop() {
  DescribeCanvas(CanvasLogo, AccessibleRole::Image, Identity);
  // TRANSLATORS: what a screen reader calls the panel of the song on the air, and the title
  // bar's two buttons.
  DescribeCanvas(CanvasNowPlaying, AccessibleRole::Panel, _("now playing"));
  DescribeCanvas(CanvasMinimize, AccessibleRole::Button, _("Minimise"));
  DescribeCanvas(CanvasClose, AccessibleRole::Button, _("Close"));
  // The note beside the title, read while it shows something.
  DescribeLabel(CaptionNote);
  BindWindowKeys(MainWindow, OnWindowKey);
  InstallListener(WebPlayer, OnListenerChange);
  OnBus =
      PublishMediaPlayer(PlayerName, Identity, DesktopEntry, OnMediaCommand, OnMediaPositionRead);
  // What the panel shows until the first song.
  const ShownSong shown = NoSongShown();
  RowValues[ArtistRow] = shown.artist;
  RowValues[TitleRow] = shown.title;
  RowValues[AlbumRow] = shown.album;
  ShowRows(false);
}

void ShowSongInMediaEntry(const ShownSong& shown, const LFM::api_current_song& song, int64_t,
                          bool new_song) {
  EntryHasSong = EntryHasSong || new_song;
  if (!EntryHasSong) return;
  // Every tick: the same song may come with new times, which change its length and position.
  EntrySong = song;
  SetMediaSong({shown.artist, shown.title, shown.album, OnBus ? ArtFile() : "",
                SongLengthMicroseconds(song)});
  JudgeMediaPosition();
}

void ShowSongInRows(const ShownSong& shown, const LFM::api_current_song&, int64_t seconds_left,
                    bool new_song) {
  if (new_song) {
    const bool changed = RowValues[ArtistRow] != shown.artist ||
                         RowValues[TitleRow] != shown.title || RowValues[AlbumRow] != shown.album;
    RowValues[ArtistRow] = shown.artist;
    RowValues[TitleRow] = shown.title;
    RowValues[AlbumRow] = shown.album;
    RowValues[TimeLeftRow].clear();  // the panel's redraw erases its countdown
    ShowRows(changed);
    return;
  }
  if (seconds_left < 0) return;  // the panel's countdown keeps its value
  const std::string time_left = FormatDuration(seconds_left);
  if (RowValues[TimeLeftRow] == time_left) return;
  RowValues[TimeLeftRow] = time_left;
  ShowRows(false);
}

void ShowSongInNotification(const ShownSong& shown, const LFM::api_current_song& song, int64_t,
                            bool new_song) {
  if (!new_song || !AppState.NotifyOnSongChange || WindowHasFocus(MainWindow)) return;
  // The panel's one-line values; a placeholder stands for a value the song lacks.
  const std::string artist = shown.artist == PlaceholderArtist ? "" : shown.artist;
  const std::string title = shown.title == PlaceholderTitle ? "" : shown.title;
  const std::string album = shown.album == PlaceholderAlbum ? "" : shown.album;
  if (artist.empty() && title.empty()) return;
  std::string body = title.empty() ? "" : artist;
  if (!album.empty()) body += (body.empty() ? "" : "\n") + album;
  StartNotifications(Identity, DesktopEntry, LogoPicture, LogoPictureSize);
  SetNotificationActionHandler(OnNotificationAction);
  NotifiedSongs[++NotifiedCount] = {song.artist.name, song.title, song.album};
  while (NotifiedSongs.size() > NotifiedSongsKept) NotifiedSongs.erase(NotifiedSongs.begin());
  SendNotification(title.empty() ? artist : title, body,
                   {{LikeActionPrefix + std::to_string(NotifiedCount), _("Like")}});
}
