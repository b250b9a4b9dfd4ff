// The web engine renewed without a break in the sound: a successor engine (a second view of the
// player page in a web process of its own, the page loaded with the stream watchdog and the
// listener's pause, volume and muting, muted and not shown) joins the stream beside the old one,
// and at the moment chosen (the song change the listener hears) takes the old one's place: heard,
// shown where it was, the old engine ended. The successor lives for the hand-over alone, seconds;
// while it is prepared it costs a second web process and a second stream connection.
// It leaves out when to renew (app/renewal.h) and the crash handling (player/stream_watchdog.h),
// which drops a successor under way.
#pragma once

// Starts a successor for the player's web view unless one is under way, and asks the one under
// way whether its stream plays; nothing while the engine's crash is being handled.
void PrepareEngineSuccessor();

// Whether a successor is under way, and whether its stream has played steadily at its last
// answer.
bool EngineSuccessorUnderway();
bool EngineSuccessorReady();

// The successor takes over when it is ready (true); otherwise it is dropped (false).
bool HandOverToEngineSuccessor();

// Ends the successor under way, if any.
void DropEngineSuccessor();
