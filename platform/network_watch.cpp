// The machine's network changes, from GIO's network monitor.
#include "platform/network_watch.h"

#include <gio/gio.h>

namespace {

struct NetworkWatch {
  bool started = false;
  NetworkChangeHandler handler = nullptr;
  GNetworkMonitor* monitor = nullptr;
  guint settle = 0;        // the wait for the network to settle after its last change
  gint64 reported_at = 0;  // monotonic microseconds of the last report
};

NetworkWatch NetworkFollower;

gboolean OnNetworkSettled(gpointer) {
  // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first; otherwise the next
  // change would try to remove a source that is already gone.
  NetworkFollower.settle = 0;
  GNetworkMonitor* monitor = NetworkFollower.monitor;
  const gint64 now = g_get_monotonic_time();
  // Zero means nothing was reported yet. Times are in microseconds: after a report at 1.0 s, a
  // wait that ends at 2.2 s is 1,200,000 after it, under 2,000,000, and is dropped as the echo.
  if (NetworkFollower.reported_at && now - NetworkFollower.reported_at < NetworkEchoMs * 1000)
    return G_SOURCE_REMOVE;
  if (g_network_monitor_get_network_available(monitor) &&
      g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_FULL &&
      NetworkFollower.handler) {
    // Stamped only when the handler is called, so a change that settles without full connectivity
    // does not silence the next one.
    NetworkFollower.reported_at = now;
    NetworkFollower.handler();
  }
  return G_SOURCE_REMOVE;
}

void OnNetworkMonitorChanged(GNetworkMonitor*, gboolean, gpointer) {
  // Each change restarts the wait, so a burst ends in one call of OnNetworkSettled.
  if (NetworkFollower.settle) g_source_remove(NetworkFollower.settle);
  NetworkFollower.settle = g_timeout_add(NetworkSettleMs, OnNetworkSettled, nullptr);
}

}  // namespace

void FollowNetworkChanges(NetworkChangeHandler handler) {
  if (NetworkFollower.started) return;
  NetworkFollower.started = true;
  NetworkFollower.handler = handler;
  NetworkFollower.monitor = g_network_monitor_get_default();
  g_signal_connect(NetworkFollower.monitor, "network-changed", G_CALLBACK(OnNetworkMonitorChanged),
                   nullptr);
}
