// The sound server (PulseAudio, or PipeWire's pulse server, which answers the same client API)
// as it sees the program: whether the web engine's playback stream reaches it and plays. The
// connection runs on the GLib main loop; when the server goes away it is tried again every
// second until the server is back.
#pragma once

// Connects to the sound server and keeps watching its playback streams. `on_back` runs each time
// the server came back after it had gone away (a restart: every stream to it was lost). Nothing
// happens where no sound server ever answers. Call once.
void WatchSoundServer(void (*on_back)());

// Stops watching and closes the connection.
void StopWatchingSoundServer();

// Whether the program is connected to the sound server and knows its playback streams.
bool SoundServerConnected();

// Whether a playback stream of the web engine's process (one that names itself after the
// program) reaches the server and is not corked.
bool EngineStreamPlaying();

// A peak meter on that stream while it plays (none where the server has no monitor sources):
// whether it reads now, the stream not muted at the server, and how many of its reads heard sound,
// anything but exact digital silence.
bool EngineStreamMetered();
unsigned long EngineSoundHeard();
