#include "desktop/sound_server.h"

#include <glib.h>
#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include <cstring>

namespace {

constexpr guint RetryMs = 1000;

pa_glib_mainloop* Loop = nullptr;
pa_context* Context = nullptr;
void (*OnBack)() = nullptr;
void (*OnChange)() = nullptr;
void (*OnHeard)() = nullptr;
bool Ready = false;
bool WasReady = false;  // connected once: the next connection is the server coming back
bool Playing = false;
guint RetrySource = 0;
int Listing = 0;  // sink-input listings under way; only the last one counts
bool ListingFound = false;
// The engine's stream the listing found playing (the newest one), its sink and whether the server
// mutes it (the listener's mixer: its sound is silence then).
uint32_t ListingInput = PA_INVALID_INDEX;
uint32_t ListingSink = PA_INVALID_INDEX;
bool ListingMuted = false;

// The peak meter on the engine's playing stream: a record stream of its sink's monitor that takes
// that stream's sound alone, as volume meters watch a stream, MeterRate peaks a second, one a read,
// while it is wanted; corked otherwise.
constexpr uint32_t MeterRate = 10;
pa_stream* Meter = nullptr;
uint32_t MeterInput = PA_INVALID_INDEX;  // the stream it follows, and that stream's sink
uint32_t MeterSink = PA_INVALID_INDEX;
int MeterAsk = 0;  // sink lookups under way; only the last one counts
bool MeterReady = false;
bool MeterWanted = false;
bool InputMuted = false;
unsigned long SoundHeard = 0;

void Connect();

void StopMeter() {
  ++MeterAsk;
  MeterReady = false;
  MeterInput = MeterSink = PA_INVALID_INDEX;
  if (!Meter) return;
  pa_stream_set_state_callback(Meter, nullptr, nullptr);
  pa_stream_set_read_callback(Meter, nullptr, nullptr);
  pa_stream_disconnect(Meter);
  pa_stream_unref(Meter);
  Meter = nullptr;
}

// Each read is one peak, the loudest sample of a tenth of a second; sound is anything but exact
// digital silence (a quiet passage of a lossy stream is never exactly zero for long).
void OnMeterRead(pa_stream* stream, size_t, void*) {
  // What a corked meter still delivers was read before it was corked.
  bool sound = false;
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
    for (size_t at = 0; data && at + sizeof(float) <= bytes; at += sizeof(float)) {
      float peak;
      std::memcpy(&peak, static_cast<const char*>(data) + at, sizeof peak);
      if (peak != 0.0f) sound = true;
    }
    pa_stream_drop(stream);
  }
  if (!sound || InputMuted || !MeterWanted) return;
  ++SoundHeard;
  if (OnHeard) OnHeard();
}

void OnMeterState(pa_stream* stream, void*) {
  // Failed or ended (the server moved the stream to another sink, which ends what follows it): it
  // reads no more; the next listing that finds the stream elsewhere starts a new one.
  MeterReady = pa_stream_get_state(stream) == PA_STREAM_READY;
  // Made corked or reading as it was wanted then; wanted otherwise since.
  if (MeterReady && (pa_stream_is_corked(stream) == 1) == MeterWanted) {
    if (pa_operation* op = pa_stream_cork(stream, MeterWanted ? 0 : 1, nullptr, nullptr))
      pa_operation_unref(op);
  }
}

void OnMeterSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol || !info || GPOINTER_TO_INT(userdata) != MeterAsk || Meter) return;
  // A server without monitor sources has nothing to listen with.
  if (info->monitor_source == PA_INVALID_INDEX || !info->monitor_source_name) return;
  const pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, MeterRate, 1};
  Meter = pa_stream_new(Context, "Peak meter", &spec, nullptr);
  if (!Meter) return;
  pa_stream_set_state_callback(Meter, OnMeterState, nullptr);
  pa_stream_set_read_callback(Meter, OnMeterRead, nullptr);
  pa_buffer_attr attributes;
  std::memset(&attributes, 0xff, sizeof attributes);  // the server's choice
  attributes.fragsize = sizeof(float);
  if (pa_stream_set_monitor_stream(Meter, MeterInput) < 0 ||
      pa_stream_connect_record(
          Meter, info->monitor_source_name, &attributes,
          static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                         PA_STREAM_DONT_MOVE |
                                         (MeterWanted ? 0 : PA_STREAM_START_CORKED))) < 0)
    MeterReady = false;
}

// The meter follows the engine's playing stream: a new stream (a new engine, a rejoin), or the
// same one on another sink, gets a new meter; none when no stream of the engine plays.
void FollowEngineStream(uint32_t input, uint32_t sink, bool muted) {
  InputMuted = muted;
  if (input == MeterInput && sink == MeterSink) return;
  StopMeter();
  if (input == PA_INVALID_INDEX) return;
  MeterInput = input;
  MeterSink = sink;
  if (pa_operation* op =
          pa_context_get_sink_info_by_index(Context, sink, OnMeterSink, GINT_TO_POINTER(MeterAsk)))
    pa_operation_unref(op);
}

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
    const bool changed = Playing != ListingFound || ListingInput != MeterInput ||
                         ListingSink != MeterSink || ListingMuted != InputMuted;
    Playing = ListingFound;
    FollowEngineStream(ListingInput, ListingSink, ListingMuted);
    if (changed && OnChange) OnChange();
    return;
  }
  if (!info || !IsEngineStream(info) || info->corked) return;
  ListingFound = true;
  if (ListingInput != PA_INVALID_INDEX && info->index < ListingInput) return;
  ListingInput = info->index;
  ListingSink = info->sink;
  ListingMuted =
      info->mute || (pa_cvolume_valid(&info->volume) && pa_cvolume_is_muted(&info->volume));
}

void ListSinkInputs() {
  ListingFound = false;
  ListingInput = ListingSink = PA_INVALID_INDEX;
  ListingMuted = false;
  ++Listing;
  if (pa_operation* op =
          pa_context_get_sink_input_info_list(Context, OnSinkInput, GINT_TO_POINTER(Listing)))
    pa_operation_unref(op);
}

// Any playback stream created, changed or removed: the engine's is looked up again.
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
  StopMeter();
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
    case PA_CONTEXT_TERMINATED: {
      // Gone, or never there: tried again a second later, from the loop (not from inside the
      // library's own callback).
      const bool was_ready = Ready;
      Disconnect();
      if (Loop && RetrySource == 0) RetrySource = g_timeout_add(RetryMs, OnRetry, nullptr);
      if (was_ready && OnChange) OnChange();
      break;
    }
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

void WatchSoundServer(void (*on_back)(), void (*on_change)(), void (*on_heard)()) {
  if (Loop) return;
  OnBack = on_back;
  OnChange = on_change;
  OnHeard = on_heard;
  Loop = pa_glib_mainloop_new(nullptr);
  Connect();
}

void StopWatchingSoundServer() {
  if (RetrySource != 0) g_source_remove(RetrySource);
  RetrySource = 0;
  Disconnect();
  if (Loop) pa_glib_mainloop_free(Loop);
  Loop = nullptr;
  OnBack = OnChange = OnHeard = nullptr;
  WasReady = MeterWanted = false;
}

bool SoundServerConnected() {
  return Ready;
}

bool EngineStreamPlaying() {
  return Ready && Playing;
}

void MeterEngineStream(bool read) {
  if (read == MeterWanted) return;
  MeterWanted = read;
  if (!Meter || !MeterReady) return;  // made in the state wanted when it is ready
  if (pa_operation* op = pa_stream_cork(Meter, read ? 0 : 1, nullptr, nullptr))
    pa_operation_unref(op);
}

bool EngineStreamMetered() {
  return Ready && Playing && MeterReady && MeterWanted && !InputMuted;
}

unsigned long EngineSoundHeard() {
  return SoundHeard;
}
