// What the listener hears and wishes, between the program and the player page. The page's
// stream watchdog keeps the listener's playback, volume and muting (also across its reloads) and
// reports them; the program's media controls and keys send the listener's wishes to it.
#pragma once

#include <string>

#include "base/playback.h"

// What the page says of the sound the listener should hear.
enum class PageSound {
  Playing,   // nothing to bring back: it plays, or starts to
  Starting,  // it has not played yet since the page was loaded: the stream could not be joined
  Missing,   // gone while the listener listens: the page brings it back (an outage, a reload)
  Dropped,   // let go while the machine sleeps
  Paused,    // the listener paused or stopped
};

struct ListenerState {
  Playback playback = Playback::Stopped;  // until the page reports
  double volume = 0.5;                    // the audio element's, 0 to 1
  bool muted = false;
  PageSound sound = PageSound::Paused;
};

// What the page last reported.
extern ListenerState Listener;

// Whether the page last reported that it plays.
bool ListenerPlays();

// Has web view `control` report to Listener in every document loaded from now on, and sends the
// wishes below to it. `on_change` runs after each report that changed the listener's playback,
// volume or muting. Call it once, after InstallStreamWatchdog and before LoadPlayerPage.
void InstallListener(int control, void (*on_change)());

// `on_sound` runs after each report that changed Listener.sound, before `on_change`.
void FollowPageSound(void (*on_sound)());

// The listener's state for the player page loaded into a new engine after the old one's process
// ended, as the stream watchdog's script takes it (a JSON object of the report's members),
// so that the new page keeps their pause, volume and muting; "null" before the page reported.
std::string ListenerStateForNewPage();

// From the stream watchdog, while the engine's page is being replaced (its process ended, until the
// page is loaded into a new one): the listener's wishes made meanwhile wait, and reach the new
// page when it is released, in order; the program's own are dropped.
void HoldWishesForNewPage(bool hold);

// Reads one report of the page into `state`; false (state untouched) when it is none.
bool ReadListenerReport(const std::string& report, ListenerState* state);

// The listener's wishes. They reach the page without waiting; Listener follows its next report.
void Listen();          // plays live: after a pause or stop the stream is loaded afresh
void PauseListening();  // nothing while stopped
void StopListening();
void TogglePlayback();                  // pauses while playing, else listens
void SetListenerVolume(double volume);  // 0 to 1
void ToggleMute();
void StepVolumeUp();    // the page's addVolume()
void StepVolumeDown();  // the page's subtractVolume()

// The machine's wishes, which are not the listener's and leave their playback as it was. Before
// the machine sleeps the stream is let go (the element pauses and nothing is reloaded); after it
// woke, or when the network changed under the old connection, the stream is loaded afresh at
// once, unless the listener paused or stopped.
void DropStream();
void RejoinStream();
// After the network changed: the page looks whether its connection still carries the stream
// (data arriving, the position advancing, within about 2 s) and loads it afresh at once only
// when it does not; nothing while paused, let go or already being brought back.
void LookAtStream();
// The program's fade before it stops the player: the sound falls from where it is to silence over
// `ms` (the listener's volume, as reported, stays as it was); FadeBack puts the listener's volume
// back. The listener's pause or play ends a fade too; once paused, the element takes the
// listener's volume again, so that the next play sounds as before.
void FadeOut(int ms);
void FadeBack();
// Whether a fade asked for may still be under way: not taken back, nor ended by a pause or play.
bool FadeUnderway();
// The stream loaded afresh, as after a stall, while the listener listens and the page believes it
// plays (its sound no longer reaches the sound server); nothing while paused or stopped.
void ReloadLostSound();
