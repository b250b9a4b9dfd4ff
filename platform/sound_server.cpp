#include "platform/sound_server.h"

#include <glib.h>
#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include <cstring>

namespace {

constexpr guint RetryMs = 1000;

pa_glib_mainloop* Loop = nullptr;
pa_context* Context = nullptr;
void (*OnBack)() = nullptr;
bool Ready = false;
bool WasReady = false;  // connected once: the next connection is the server coming back
bool Playing = false;
guint RetrySource = 0;
int Listing = 0;  // sink-input listings under way; only the last one counts
bool ListingFound = false;

void Connect();

// A stream of the engine: its content process names itself after the program.
bool IsEngineStream(const pa_sink_input_info* info) {
  const char* binary = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
  const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
  const char* program = g_get_application_name();
  return binary && std::strcmp(binary, "WebKitWebProcess") == 0 && name && program &&
         std::strcmp(name, program) == 0;
}

void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  const int listing = GPOINTER_TO_INT(userdata);
  if (listing != Listing) return;  // a later listing is under way
  if (eol) {
    Playing = ListingFound;
    return;
  }
  if (info && IsEngineStream(info) && !info->corked) ListingFound = true;
}

void ListSinkInputs() {
  ListingFound = false;
  ++Listing;
  if (pa_operation* op =
          pa_context_get_sink_input_info_list(Context, OnSinkInput, GINT_TO_POINTER(Listing)))
    pa_operation_unref(op);
}

void OnServerEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void*) {
  ListSinkInputs();
}

gboolean OnRetry(gpointer) {
  RetrySource = 0;
  Connect();
  return G_SOURCE_REMOVE;
}

void Disconnect() {
  if (!Context) return;
  pa_context_set_state_callback(Context, nullptr, nullptr);
  pa_context_set_subscribe_callback(Context, nullptr, nullptr);
  pa_context_disconnect(Context);
  pa_context_unref(Context);
  Context = nullptr;
  Ready = Playing = false;
}

void OnContextState(pa_context* context, void*) {
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      Ready = true;
      pa_context_set_subscribe_callback(context, OnServerEvent, nullptr);
      if (pa_operation* op =
              pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(op);
      ListSinkInputs();
      const bool back = WasReady;
      WasReady = true;
      if (back && OnBack) OnBack();
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // Gone, or never there: tried again a second later, from the loop (not from inside the
      // library's own callback).
      Disconnect();
      if (Loop && RetrySource == 0) RetrySource = g_timeout_add(RetryMs, OnRetry, nullptr);
      break;
    default:
      break;
  }
}

void Connect() {
  if (!Loop || Context) return;
  Context = pa_context_new(pa_glib_mainloop_get_api(Loop), g_get_application_name());
  if (!Context) return;
  pa_context_set_state_callback(Context, OnContextState, nullptr);
  // Never starts a sound server of its own: the engine plays to the one the desktop runs.
  if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    Disconnect();
    RetrySource = g_timeout_add(RetryMs, OnRetry, nullptr);
  }
}

}  // namespace

void WatchSoundServer(void (*on_back)()) {
  if (Loop) return;
  OnBack = on_back;
  Loop = pa_glib_mainloop_new(nullptr);
  Connect();
}

void StopWatchingSoundServer() {
  if (RetrySource != 0) g_source_remove(RetrySource);
  RetrySource = 0;
  Disconnect();
  if (Loop) pa_glib_mainloop_free(Loop);
  Loop = nullptr;
  OnBack = nullptr;
  WasReady = false;
}

bool SoundServerConnected() {
  return Ready;
}

bool EngineStreamPlaying() {
  return Ready && Playing;
}
