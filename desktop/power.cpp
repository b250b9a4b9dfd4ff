// The machine's sleep, from logind on the system bus, over GDBus.
#include "desktop/power.h"

#include <gio/gio.h>

namespace {

struct SleepWatch {
  bool started = false;
  SleepHandler handler = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
};

SleepWatch SleepFollower;

void OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = FALSE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  if (SleepFollower.handler) SleepFollower.handler(going_to_sleep);
}

void OnSystemBusConnected(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
  if (!bus) {
    g_clear_error(&error);  // no system bus: the program plays on as before
    return;
  }
  SleepFollower.bus = bus;
  // The sender names logind's well-known name: GDBus follows whoever owns it.
  SleepFollower.subscription = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnPrepareForSleep, nullptr,
      nullptr);
}

}  // namespace

void FollowSleep(SleepHandler handler) {
  if (SleepFollower.started) return;
  SleepFollower.started = true;
  SleepFollower.handler = handler;
  // A connection of its own rather than GIO's shared one, which ends the whole process when the
  // bus goes away.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!address) return;
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, OnSystemBusConnected, nullptr);
  g_free(address);
}
