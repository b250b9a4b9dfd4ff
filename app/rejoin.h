// Back on the live stream at once after the machine slept or when a network change left its
// connection dead or hanging (the stream watchdog would notice only seconds later), and the title
// bar's note while the sound is being brought back. Leaves the bringing back to the watchdog.
#pragma once

// Start-up: after the listener is installed. Follows the machine's sleep and network changes.
void FollowSleepAndNetwork();

// Start-up: after the caption's note and the stream watchdog. While the sound is missing and the
// player brings it back (SoundMissing) for more than ReconnectingAfterMs, the title's note says
// "reconnecting…"; it goes as soon as the sound is back.
void ShowReconnectingInCaption();
constexpr int ReconnectingAfterMs = 3000;
