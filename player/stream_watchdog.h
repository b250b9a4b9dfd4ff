// Keeps the station's stream playing through outages without changing the player page's text:
// a script that the web view adds to every document it loads watches the page's audio element
// and loads its source again when the stream has died; when the web engine's process dies, the
// player page is loaded again.
#pragma once

// The watchdog's script (JavaScript). It acts on the element with id "stream" and does nothing in
// documents without one.
extern const char* const StreamWatchdogScript;

// Adds the watchdog to web view `control` for every document loaded from now on, and has the
// player page loaded again into it after its web process ended unexpectedly. While the listener
// listens it also watches the sound server, and rejoins the stream when the engine's sound no
// longer reaches it. Call it once per web view, before LoadPlayerPage; nothing when there is no
// such control.
void InstallStreamWatchdog(int control);

// A page that brings its engine down again and again, each time within 30 s of being loaded,
// would only keep spawning engine processes: from the QuickCrashLimit-th such crash in a row on,
// the page is loaded again only after a pause that doubles with every further one, from
// FirstCrashPauseMs up to LongestCrashPauseMs, for as long as the program runs. A page that keeps
// its engine for 30 s starts afresh.
constexpr int QuickCrashLimit = 5;
constexpr int FirstCrashPauseMs = 10 * 1000;
constexpr int LongestCrashPauseMs = 5 * 60 * 1000;

// The pause before the page is loaded again after `quick_crashes` quick crashes in a row; 0: at
// once.
int CrashReloadPauseMs(int quick_crashes);
