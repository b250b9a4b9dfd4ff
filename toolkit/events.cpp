#include "toolkit/events.h"

#include <glib.h>

#include <deque>
#include <map>
#include <utility>

#include "toolkit/internal.h"
#include "toolkit/toolkit.h"

namespace {

struct ControlEvent {
  int window = 0;
  int control = 0;
  int64_t type = 0;
  intptr_t data = 0;
};

using TimerKey = std::pair<int, int>;  // (window, timer)

struct TimerEntry {
  EventHandler handler = nullptr;
  int interval_ms = 0;  // 0: not started, or stopped
  guint source = 0;     // the armed next tick
  bool held = false;    // a tick that its handler holds has not ended yet
  gint64 due_us = 0;    // monotonic time the next tick is due: an interval after this one began
};

// After a tick that outlasted its interval, the rest before the next one.
constexpr gint64 OverrunRestUs = 100 * 1000;

std::map<std::pair<int, int>, EventHandler> WindowHandlers;  // (window, event)
std::map<TimerKey, TimerEntry> Timers;
std::map<int, EventHandler> ControlHandlers;

std::deque<ControlEvent> Posted;
guint PostedSource = 0;
ControlEvent Dispatched;

gboolean OnPostedReady(gpointer) {
  if (Posted.empty()) {
    PostedSource = 0;
    return G_SOURCE_REMOVE;
  }
  ControlEvent event = Posted.front();
  Posted.pop_front();
  DispatchControlEvent(event.window, event.control, event.type, event.data);
  if (Posted.empty()) {
    PostedSource = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnTimerElapsed(gpointer key_pointer);

// One-shot, armed once the tick has ended: ticks keep their cadence start to start while each
// ends within its interval, and one that overran is followed by a short rest, never by the
// ticks that fell due meanwhile (a repeating GLib timeout would run those back to back).
void ArmTimer(const TimerKey& key, TimerEntry& timer) {
  if (timer.source != 0 || timer.held || timer.interval_ms <= 0) return;
  const gint64 now = g_get_monotonic_time();
  const gint64 start = now <= timer.due_us ? timer.due_us : now + OverrunRestUs;
  timer.due_us = start;
  // Whole milliseconds, rounded up: a tick never starts before it is due.
  timer.source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>((start - now + 999) / 1000), OnTimerElapsed,
      new TimerKey(key), [](gpointer p) { delete static_cast<TimerKey*>(p); });
}

gboolean OnTimerElapsed(gpointer key_pointer) {
  const TimerKey key = *static_cast<TimerKey*>(key_pointer);
  TimerEntry& timer = Timers[key];
  timer.source = 0;
  if (timer.held) return G_SOURCE_REMOVE;  // never two ticks at once; EndTimerTick arms the next
  timer.due_us = g_get_monotonic_time() + gint64{timer.interval_ms} * 1000;
  if (timer.handler) timer.handler();
  // The handler may have held its tick, restarted or stopped the timer, or closed everything.
  if (auto found = Timers.find(key); found != Timers.end()) ArmTimer(key, found->second);
  return G_SOURCE_REMOVE;
}

gboolean OnWaitTimeout(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

void BindWindowEvent(int event, EventHandler handler, int window) {
  WindowHandlers[{window, event}] = handler;
}

void BindTimerEvent(EventHandler handler, int window, int timer) {
  Timers[{window, timer}].handler = handler;
}

void BindControl(int control, EventHandler handler) {
  ControlHandlers[control] = handler;
}

void StartTimer(int window, int timer, int interval_ms) {
  const TimerKey key = {window, timer};
  TimerEntry& entry = Timers[key];
  if (entry.source != 0) g_source_remove(entry.source);
  entry.source = 0;
  entry.interval_ms = interval_ms;
  entry.due_us = g_get_monotonic_time() + gint64{interval_ms} * 1000;
  ArmTimer(key, entry);
}

void StopTimer(int window, int timer) {
  auto found = Timers.find({window, timer});
  if (found == Timers.end()) return;
  TimerEntry& entry = found->second;
  if (entry.source != 0) g_source_remove(entry.source);
  entry.source = 0;
  entry.interval_ms = 0;
  entry.held = false;
}

void HoldTimerTick(int window, int timer) {
  Timers[{window, timer}].held = true;
}

void EndTimerTick(int window, int timer) {
  auto found = Timers.find({window, timer});
  if (found == Timers.end() || !found->second.held) return;
  found->second.held = false;
  ArmTimer(found->first, found->second);
}

bool TimerTickHeld(int window, int timer) {
  auto found = Timers.find({window, timer});
  return found != Timers.end() && found->second.held;
}

void PostControlEvent(int window, int control, int64_t type, intptr_t data) {
  Posted.push_back({window, control, type, data});
  if (PostedSource == 0)
    PostedSource = g_idle_add_full(G_PRIORITY_DEFAULT, OnPostedReady, nullptr, nullptr);
}

int CurrentEventControl() {
  return Dispatched.control;
}
int64_t CurrentEventType() {
  return Dispatched.type;
}
intptr_t CurrentEventData() {
  return Dispatched.data;
}

bool WaitEvent(int timeout_ms) {
  if (timeout_ms < 0) return g_main_context_iteration(nullptr, TRUE);
  bool timed_out = false;
  guint timer = g_timeout_add(timeout_ms, OnWaitTimeout, &timed_out);
  g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return !timed_out;
}

bool DispatchWindowEvent(int window, int event) {
  auto found = WindowHandlers.find({window, event});
  if (found == WindowHandlers.end()) return false;
  found->second();
  return true;
}

void DispatchControlEvent(int window, int control, int64_t type, intptr_t data) {
  auto found = ControlHandlers.find(control);
  if (found == ControlHandlers.end()) return;
  // Handlers may dispatch nested events; each sees its own event.
  ControlEvent outer = Dispatched;
  Dispatched = {window, control, type, data};
  found->second();
  Dispatched = outer;
}

void StopTimersAndPostedEvents() {
  for (auto& [key, timer] : Timers) StopTimer(key.first, key.second);
  Posted.clear();
  if (PostedSource != 0) g_source_remove(PostedSource);
  PostedSource = 0;
}

bool WaitTimerTickEnd(int window, int timer, int timeout_ms) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  while (TimerTickHeld(window, timer)) {
    const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    if (left_ms <= 0) return false;
    WaitEvent(static_cast<int>(left_ms));
  }
  return true;
}

void DispatchControlEventNow(int window, int control, int64_t type, intptr_t data) {
  DispatchControlEvent(window, control, type, data);
}
