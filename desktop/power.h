// The machine going to sleep and waking up, as logind announces it on the system bus
// (org.freedesktop.login1.Manager's PrepareForSleep signal), followed over GDBus from the GLib
// main loop, so that the handler runs on the GUI thread between other events.
//
// Only a system bus that is already there is used (DBUS_SYSTEM_BUS_ADDRESS, else the system's
// socket). Without one, or when it refuses the connection, sleep goes unnoticed and nothing is
// reported. No sleep inhibitor is taken: the machine is never held back.
#pragma once

// Called with true as the machine is about to sleep, and with false once it woke up.
using SleepHandler = void (*)(bool going_to_sleep);

// Starts following the machine's sleep and returns at once; the bus connection is made in the
// background. Further calls change nothing.
void FollowSleep(SleepHandler handler);
