/*
 * Connects parameterless handlers to window, timer and control events on GLib's default main loop.
 * Posted control events wait in a queue that one GLib source empties, an event per call, while
 * timers reach their handlers straight from their own GLib sources. Control handlers learn what
 * happened from the current event, which is set just around their call. The maps and the queue
 * have no lock, so calls belong on the thread that runs the main loop.
 */
#include "platform/events.h"

#include <glib.h>

#include <deque>
#include <map>
#include <utility>

#include "platform/internal.h"

namespace {

struct ControlEvent {
  int window = 0;
  int control = 0;
  int64_t type = 0;
  intptr_t data = 0;
};

std::map<std::pair<int, int>, EventHandler> WindowHandlers;  // (window, event)
std::map<std::pair<int, int>, EventHandler> TimerHandlers;   // (window, timer)
std::map<std::pair<int, int>, guint> TimerSources;
std::map<int, EventHandler> ControlHandlers;

std::deque<ControlEvent> Posted;
// Id of the source that empties Posted, 0 when there is none; it is nonzero whenever Posted holds
// an event.
guint PostedSource = 0;
ControlEvent Current;

gboolean OnPostedReady(gpointer) {
  if (Posted.empty()) {
    PostedSource = 0;
    return G_SOURCE_REMOVE;
  }
  // Copied and taken off before dispatch, because the handler may post more. Such a post only
  // appends, as PostedSource is still nonzero, and the test after dispatch then keeps this source
  // alive.
  ControlEvent event = Posted.front();
  Posted.pop_front();
  DispatchControlEvent(event.window, event.control, event.type, event.data);
  if (Posted.empty()) {
    PostedSource = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnTimerElapsed(gpointer key_pointer) {
  auto* key = static_cast<std::pair<int, int>*>(key_pointer);
  // Looked up at each tick, so a handler bound later takes effect without restarting the timer.
  auto found = TimerHandlers.find(*key);
  // GLib never re-enters a source that is being dispatched, and schedules the next tick from the
  // end of this one: ticks neither overlap nor pile up.
  if (found != TimerHandlers.end()) found->second();
  return G_SOURCE_CONTINUE;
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
  TimerHandlers[{window, timer}] = handler;
}

void BindControl(int control, EventHandler handler) {
  ControlHandlers[control] = handler;
}

void StartTimer(int window, int timer, int interval_ms) {
  auto key = std::make_pair(window, timer);
  auto running = TimerSources.find(key);
  if (running != TimerSources.end()) g_source_remove(running->second);
  TimerSources[key] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval_ms, OnTimerElapsed, new std::pair<int, int>(key),
      [](gpointer p) { delete static_cast<std::pair<int, int>*>(p); });
}

void StopTimer(int window, int timer) {
  auto running = TimerSources.find({window, timer});
  if (running == TimerSources.end()) return;
  g_source_remove(running->second);
  TimerSources.erase(running);
}

void PostControlEvent(int window, int control, int64_t type, intptr_t data) {
  Posted.push_back({window, control, type, data});
  // One source serves the whole queue. Default priority puts posted events level with the timers
  // instead of behind them, where idle sources normally run.
  if (PostedSource == 0)
    PostedSource = g_idle_add_full(G_PRIORITY_DEFAULT, OnPostedReady, nullptr, nullptr);
}

int CurrentEventControl() {
  return Current.control;
}
int64_t CurrentEventType() {
  return Current.type;
}
intptr_t CurrentEventData() {
  return Current.data;
}

bool WaitEvent(int timeout_ms) {
  if (timeout_ms < 0) return g_main_context_iteration(nullptr, TRUE);
  bool timed_out = false;
  guint timer = g_timeout_add(timeout_ms, OnWaitTimeout, &timed_out);
  g_main_context_iteration(nullptr, TRUE);
  // A timer that fired has already removed itself. One that did not must go now, since it points
  // at a local variable of this call.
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
  // The control number alone selects the handler; the window is merely carried along in the event.
  auto found = ControlHandlers.find(control);
  if (found == ControlHandlers.end()) return;
  // Handlers may dispatch nested events; each sees its own event.
  ControlEvent outer = Current;
  Current = {window, control, type, data};
  found->second();
  Current = outer;
}

void DispatchControlEventNow(int window, int control, int64_t type, intptr_t data) {
  DispatchControlEvent(window, control, type, data);
}
