#include "player/listener.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/json.h"
#include "platform/webview.h"

ListenerState Listener;

namespace {

int ListenedControl = 0;
void (*ListenerChanged)() = nullptr;
bool Fading = false;
bool Reported = false;  // Listener holds a report of the page

// A volume written the same in every locale, as JavaScript reads it.
std::string VolumeText(double volume) {
  char number[32];
  auto written =
      std::to_chars(number, number + sizeof number - 1, std::fmin(1.0, std::fmax(0.0, volume)));
  *written.ptr = '\0';
  return number;
}

void OnPageReport(const std::string& report) {
  ListenerState state = Listener;
  if (!ReadListenerReport(report, &state)) return;
  Reported = true;
  bool changed = state.playback != Listener.playback || state.volume != Listener.volume ||
                 state.muted != Listener.muted;
  if (state.playback != Listener.playback) Fading = false;  // a pause or a play ends a fade
  Listener = state;
  if (changed && ListenerChanged) ListenerChanged();
}

// The stream watchdog takes the listener's wishes as `listener` events on the audio element.
void Wish(const std::string& detail) {
  if (ListenedControl)
    PostWebViewScript(ListenedControl,
                      "document.getElementById('stream').dispatchEvent(new "
                      "CustomEvent('listener', {detail: " +
                          detail + "}))");
}

}  // namespace

void InstallListener(int control, void (*on_change)()) {
  ListenedControl = control;
  ListenerChanged = on_change;
  Reported = false;
  SetWebViewMessageHandler(control, "listener", OnPageReport);
}

std::string ListenerStateForNewPage() {
  if (!Reported) return "null";
  const char* playback = Listener.playback == Playback::Playing  ? "Playing"
                         : Listener.playback == Playback::Paused ? "Paused"
                                                                 : "Stopped";
  return std::string("{playback: '") + playback + "', volume: " + VolumeText(Listener.volume) +
         ", muted: " + (Listener.muted ? "true" : "false") + "}";
}

bool ReadListenerReport(const std::string& report, ListenerState* state) {
  JsonValue document;
  if (!ParseJson(report, &document) || document.type != JsonType::Object) return false;
  const JsonValue* playback = FindMember(document, "playback");
  const JsonValue* volume = FindMember(document, "volume");
  const JsonValue* muted = FindMember(document, "muted");
  if (!playback || playback->type != JsonType::String || !volume || !muted ||
      muted->type != JsonType::Boolean)
    return false;
  double level = volume->type == JsonType::Float     ? volume->number
                 : volume->type == JsonType::Integer ? static_cast<double>(volume->integer)
                                                     : -1;
  if (!(level >= 0 && level <= 1)) return false;
  Playback value;
  if (playback->text == "Playing") {
    value = Playback::Playing;
  } else if (playback->text == "Paused") {
    value = Playback::Paused;
  } else if (playback->text == "Stopped") {
    value = Playback::Stopped;
  } else {
    return false;
  }
  state->playback = value;
  state->volume = level;
  state->muted = muted->boolean;
  return true;
}

void Listen() {
  Wish("'play'");
}
void PauseListening() {
  Wish("'pause'");
}
void StopListening() {
  Wish("'stop'");
}
void TogglePlayback() {
  Wish("'toggle'");
}
void ToggleMute() {
  Wish("'mute'");
}

void SetListenerVolume(double volume) {
  if (std::isnan(volume)) return;
  Wish(VolumeText(volume));
}

void StepVolumeUp() {
  Wish("'up'");
}
void StepVolumeDown() {
  Wish("'down'");
}

void DropStream() {
  Wish("'drop'");
}
void RejoinStream() {
  Wish("'rejoin'");
}
void FadeOut(int ms) {
  Fading = true;
  Wish("'fade:" + std::to_string(ms < 0 ? 0 : ms) + "'");
}
void FadeBack() {
  Fading = false;
  Wish("'unfade'");
}
bool FadeUnderway() {
  return Fading;
}
void ReloadLostSound() {
  Wish("'sound-lost'");
}
