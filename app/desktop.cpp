#include "app/desktop.h"

#include <string>
#include <vector>

#include "base/files.h"
#include "ids/ids.h"
#include "panels/logo.h"
#include "panels/now_playing.h"
#include "platform/accessibility.h"
#include "platform/keys.h"
#include "platform/mpris.h"
#include "platform/webview.h"
#include "platform/window.h"
#include "player/listener.h"
#include "settings/preferences.h"

namespace {

constexpr const char* PlayerName = "ormelund_radio";  // org.mpris.MediaPlayer2.ormelund_radio
constexpr const char* Identity = "Ormelund-Radio";
constexpr const char* DesktopEntry = "net.ormelund.Radio";
constexpr const char* ArtFolderName = "qmr/Ormelund-Radio/";
constexpr const char* ArtFileName = "logo.jpg";

// The now-playing panel's rows as text, with their boxes in the canvas (pixels, as drawn).
enum Row { ArtistRow, TitleRow, AlbumRow, TimeLeftRow };
const AccessibleLine RowBoxes[] = {
    {"", 15, 25, 544, 30}, {"", 15, 60, 544, 20}, {"", 15, 80, 544, 20}, {"", 15, 100, 544, 20}};
const char* const RowLabels[] = {"Artist: ", "Title: ", "Album: ", "Time left: "};

std::string RowValues[4];
bool OnBus = false;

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
  folder += ArtFolderName;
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
  SetMediaPlayback(Listener.playback == Playback::Playing  ? MediaPlayback::Playing
                   : Listener.playback == Playback::Paused ? MediaPlayback::Paused
                                                           : MediaPlayback::Stopped);
  SetMediaVolume(Listener.volume);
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
  }
  return true;
}

// What the now-playing panel drew: the song's three values, or its placeholders.
void ShowSongOnDesktop(const std::string& artist, const std::string& title,
                       const std::string& album, bool placeholders) {
  bool changed = RowValues[ArtistRow] != artist || RowValues[TitleRow] != title ||
                 RowValues[AlbumRow] != album;
  RowValues[ArtistRow] = artist;
  RowValues[TitleRow] = title;
  RowValues[AlbumRow] = album;
  RowValues[TimeLeftRow].clear();  // the redraw erased the countdown
  ShowRows(changed && !placeholders);
  if (placeholders) {
    SetMediaSong({});
  } else {
    SetMediaSong({artist, title, album, OnBus ? ArtFile() : ""});
  }
}

// The value the countdown row shows now ("" once the panel's redraw has erased it).
void ShowTimeLeftOnDesktop(const std::string& time_left) {
  if (RowValues[TimeLeftRow] == time_left) return;
  RowValues[TimeLeftRow] = time_left;
  ShowRows(false);
}

}  // namespace

void ShowOnDesktop() {
  DescribeCanvas(CanvasLogo, AccessibleRole::Image, Identity);
  DescribeCanvas(CanvasNowPlaying, AccessibleRole::Panel, "now playing");
  DescribeCanvas(CanvasMinimize, AccessibleRole::Button, "Minimise");
  DescribeCanvas(CanvasClose, AccessibleRole::Button, "Close");
  BindWindowKeys(MainWindow, OnWindowKey);
  InstallListener(WebPlayer, OnListenerChange);
  WatchNowPlaying(ShowSongOnDesktop, ShowTimeLeftOnDesktop);
  OnBus = PublishMediaPlayer(PlayerName, Identity, DesktopEntry, OnMediaCommand);
}
