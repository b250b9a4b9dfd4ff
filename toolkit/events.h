// Events: handlers bound to window, control and timer events, posted control events, the current
// event, and waiting for the next event.
//
// Posted control events travel through one FIFO and are dispatched from the GLib main loop in the
// order posted, never at the moment they are posted. Timer ticks never overlap and never pile up:
// a tick starts an interval after the previous one started when that one ended within its
// interval, else 100 ms after it ended, and ticks that would have fallen due meanwhile are
// dropped. A tick ends when its handler returns, or, for a handler that holds it while it waits
// for the network, when EndTimerTick is called.
#pragma once

#include <cstdint>

using EventHandler = void (*)();

// Event codes.
constexpr int EventControl = 13100;
constexpr int EventTimer = 13110;
constexpr int EventCloseRequest = 13116;
constexpr int EventWindowMoved = 13117;
constexpr int EventWindowSized = 13118;

// Control event types that a canvas reports.
constexpr int64_t MouseEnter = 65537;
constexpr int64_t MouseLeave = 65538;
constexpr int64_t MouseMove = 65539;
constexpr int64_t LeftButtonDown = 65540;
constexpr int64_t LeftButtonUp = 65541;
constexpr int64_t RightButtonDown = 65542;
constexpr int64_t RightButtonUp = 65543;
constexpr int64_t MiddleButtonDown = 65544;
constexpr int64_t MiddleButtonUp = 65545;
constexpr int64_t MouseWheel = 65546;
constexpr int64_t LeftClick = 0;
constexpr int64_t RightClick = 1;
constexpr int64_t LeftDoubleClick = 2;
constexpr int64_t RightDoubleClick = 3;
// The canvas's window is seen again after it was minimised or fully covered (window.h:
// WindowIsSeen): what was not drawn meanwhile can be drawn now.
constexpr int64_t CanvasSeenAgain = 65547;

void BindWindowEvent(int event, EventHandler handler, int window);
void BindTimerEvent(EventHandler handler, int window, int timer);
void BindControl(int control, EventHandler handler);

// Starts (or restarts) a timer of a window: the first tick an interval from now, then one an
// interval after each start (see above for a tick that overruns), for as long as the window
// exists.
void StartTimer(int window, int timer, int interval_ms);

// Stops a timer: no tick of it runs any more, and the end of a held one arms nothing.
void StopTimer(int window, int timer);

// Called by a timer's handler whose tick goes on after it returns: the tick ends, and the timer's
// next tick is armed, only when EndTimerTick is called for it. A tick that falls due while one is
// held does not run.
void HoldTimerTick(int window, int timer);
void EndTimerTick(int window, int timer);
// True while a held tick of the timer has not ended.
bool TimerTickHeld(int window, int timer);

// Queues a control event; it is dispatched later, after everything posted before it.
void PostControlEvent(int window, int control, int64_t type, intptr_t data);

// The event being handled (control events; 0 outside a handler).
int CurrentEventControl();
int64_t CurrentEventType();
intptr_t CurrentEventData();

// Takes and dispatches one waiting event or window message. timeout_ms < 0 blocks until there is
// one; otherwise returns false when nothing came within the time-out.
bool WaitEvent(int timeout_ms);

// Test seam: dispatches events until the timer's held tick has ended (at once when none is held),
// for at most timeout_ms; false when the tick had not ended by then.
bool WaitTimerTickEnd(int window, int timer, int timeout_ms);

// Test seam: runs the control's handler with the given event at once, as a canvas's own report
// would.
void DispatchControlEventNow(int window, int control, int64_t type, intptr_t data);
