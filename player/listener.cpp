#include "player/listener.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "base/json.h"
#include "toolkit/webview.h"

ListenerState Listener;

bool ListenerPlays() {
  return Listener.playback == Playback::Playing;
}

// The script that hands a wish to the page (resources/scripts/listener_wish.js), embedded at build
// time: a function of the wish.
extern const unsigned char ListenerWishScript[];
extern const size_t ListenerWishScriptSize;

namespace {

int ListenedControl = 0;
void (*ListenerChanged)() = nullptr;
void (*PageSoundChanged)() = nullptr;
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
  const bool sound_changed = state.sound != Listener.sound;
  if (state.playback != Listener.playback) Fading = false;  // a pause or a play ends a fade
  Listener = state;
  if (sound_changed && PageSoundChanged) PageSoundChanged();
  if (changed && ListenerChanged) ListenerChanged();
}

// The listener's wishes made while the engine's page is being replaced, for the new page.
bool Holding = false;
std::vector<std::string> HeldWishes;

void SendWish(const std::string& detail) {
  PostWebViewScript(ListenedControl, std::string(reinterpret_cast<const char*>(ListenerWishScript),
                                                 ListenerWishScriptSize) +
                                         "(" + detail + ");");
}

// The stream watchdog takes the wishes, JSON values, as `listener` events on the audio element. The
// listener's own wait for the new page while the engine's is being replaced; the program's (a fade,
// a drop, a rejoin) belong to the moment they were made, and the new page starts on the live
// stream.
void Wish(const std::string& detail, bool listeners = true) {
  if (!ListenedControl) return;
  if (!Holding) {
    SendWish(detail);
  } else if (listeners) {
    HeldWishes.push_back(detail);
  }
}

}  // namespace

void InstallListener(int control, void (*on_change)()) {
  ListenedControl = control;
  ListenerChanged = on_change;
  Reported = Holding = false;
  HeldWishes.clear();
  SetWebViewMessageHandler(control, "listener", OnPageReport);
}

void FollowPageSound(void (*on_sound)()) {
  PageSoundChanged = on_sound;
}

void HoldWishesForNewPage(bool hold) {
  Holding = hold;
  if (hold) return;
  std::vector<std::string> wishes;
  wishes.swap(HeldWishes);
  for (const std::string& wish : wishes) SendWish(wish);
}

std::string ListenerStateForNewPage() {
  if (!Reported) return "null";
  const char* playback = Listener.playback == Playback::Playing  ? "Playing"
                         : Listener.playback == Playback::Paused ? "Paused"
                                                                 : "Stopped";
  return std::string("{\"playback\": \"") + playback +
         "\", \"volume\": " + VolumeText(Listener.volume) +
         ", \"muted\": " + (Listener.muted ? "true" : "false") + "}";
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
  // The sound's member, where a page sends none, follows the playback.
  PageSound sound = value == Playback::Playing ? PageSound::Playing : PageSound::Paused;
  static const struct {
    const char* word;
    PageSound sound;
  } sounds[] = {{"playing", PageSound::Playing},
                {"starting", PageSound::Starting},
                {"missing", PageSound::Missing},
                {"dropped", PageSound::Dropped},
                {"paused", PageSound::Paused}};
  if (const JsonValue* said = FindMember(document, "sound");
      said && said->type == JsonType::String) {
    for (const auto& known : sounds)
      if (said->text == known.word) sound = known.sound;
  }
  state->playback = value;
  state->volume = level;
  state->muted = muted->boolean;
  state->sound = sound;
  return true;
}

void Listen() {
  Wish("\"play\"");
}
void PauseListening() {
  Wish("\"pause\"");
}
void StopListening() {
  Wish("\"stop\"");
}
void TogglePlayback() {
  Wish("\"toggle\"");
}
void ToggleMute() {
  Wish("\"mute\"");
}

void SetListenerVolume(double volume) {
  if (std::isnan(volume)) return;
  Wish(VolumeText(volume));
}

void StepVolumeUp() {
  Wish("\"up\"");
}
void StepVolumeDown() {
  Wish("\"down\"");
}

void DropStream() {
  Wish("\"drop\"", false);
}
void RejoinStream() {
  Wish("\"rejoin\"", false);
}
void LookAtStream() {
  Wish("\"look\"", false);
}
void FadeOut(int ms) {
  Fading = true;
  Wish("\"fade:" + std::to_string(ms < 0 ? 0 : ms) + "\"", false);
}
void FadeBack() {
  Fading = false;
  Wish("\"unfade\"", false);
}
bool FadeUnderway() {
  return Fading;
}
void ReloadLostSound() {
  Wish("\"sound-lost\"", false);
}
