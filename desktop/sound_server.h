// The sound server (PulseAudio, or PipeWire's pulse server, which answers the same client API)
// as it sees the program: whether the web engine's playback stream reaches it and plays, followed
// through the server's events on its playback streams (a stream created, changed, corked, moved or
// removed) and the connection's state, never by asking again and again; and a peak meter on that
// stream that reads only while asked to. The connection runs on the GLib main loop; when the
// server goes away it is tried again every second until the server is back.
#pragma once

// Connects to the sound server and keeps following its playback streams. `on_back` runs each time
// the server came back after it had gone away (a restart: every stream to it was lost);
// `on_change` each time what follows changed: the connection was made or lost, the engine's
// playing stream came, went (removed or corked), became another one, moved to another sink, or was
// muted or unmuted at the server; `on_heard` when a read of the peak meter heard sound. Nothing
// happens where no sound server ever answers. Call once.
void WatchSoundServer(void (*on_back)(), void (*on_change)(), void (*on_heard)());

// Stops watching and closes the connection.
void StopWatchingSoundServer();

// Whether the program is connected to the sound server and knows its playback streams.
bool SoundServerConnected();

// Whether a playback stream of the web engine's process (one that names itself after the
// program) reaches the server and is not corked.
bool EngineStreamPlaying();

// The peak meter on that stream (none where the server has no monitor sources): a record stream
// of the stream's sink's monitor that takes that stream's sound alone, ten peaks a second while it
// reads, and corked, costing nothing, otherwise. It reads while MeterEngineStream(true) asked it
// to, until MeterEngineStream(false); a new stream of the engine gets a meter in the same state.
void MeterEngineStream(bool read);
// Whether it reads now, the stream not muted at the server, and how many of its reads heard
// sound, anything but exact digital silence.
bool EngineStreamMetered();
unsigned long EngineSoundHeard();
