/*
 * Builds the player's HTML as one string around an audio element and hands it to a web view, both
 * at start and when the stream watchdog reloads after a crash.
 */
#include "player/player_page.h"

#include <string>

#include "toolkit/controls.h"
#include "toolkit/webview.h"

std::string StreamHost;

std::string BuildPlayerPage(const std::string& stream_host) {
  std::string page = "<meta http-equiv='X-UA-Compatible' content='IE=edge' />";
  page +=
      "<body style='background-color: RGB(0, 0, 0); margin-top:0px; margin-left:0px;' scroll=no>";
  page +=
      "<div id='VIDEO' oncontextmenu='return false;' style='margin-top:0px; margin-left:3px; "
      "width:550px; overflow:hidden; background-color:transparent !important;'>";
  page += "<audio id='stream' style='height:40px; width:550px; 'figure autoplay controls>";
  page += "<source src='http://" + stream_host + ":" + std::to_string(StreamPort) +
          "/192kbps/;?type=http&nocache=7'>";
  page += "</audio>";
  page += "</div>";
  page += "<script>";
  // The script must follow the audio element, or this lookup would find nothing.
  page += "var audio = document.getElementById('stream');";
  page += "audio.volume = 0.5;";
  // A step that would reach 1.0 is skipped, not clamped: at 0.95 the volume stays 0.95.
  page += "function addVolume() { if (audio.volume + 0.1 < 1.0) { audio.volume += 0.1;} }";
  page += "function subtractVolume() { if (audio.volume - 0.1 > 0) { audio.volume -= 0.1;} }";
  page += "document.getElementById('stream').style.backgroundColor = 'transparent'";
  page += "</script>";
  return page;
}

int LoadPlayerPage(int control) {
  // Built afresh on each load, so a reload takes the current StreamHost.
  std::string page = BuildPlayerPage(StreamHost);
  if (ControlExists(control)) SetWebViewHtml(control, page);
  return 0;
}
