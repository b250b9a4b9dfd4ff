// Back on the live stream at once after the machine slept or its network changed: the old
// connection is dead or hangs then, and the stream watchdog would notice only seconds later.
#pragma once

// Start-up: after the listener is installed. Follows the machine's sleep and network changes.
void FollowSleepAndNetwork();
