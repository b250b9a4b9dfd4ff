// What the listener hears: the player page's playback as it reports it, which the player keeps
// and the desktop's media entry tells. Leaves out: everything about how it is heard.
#pragma once

// What the listener hears, as the player page reports it and the entry tells the desktop.
enum class Playback { Stopped, Playing, Paused };
