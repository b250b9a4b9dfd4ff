// The program's session bus connection and the engine's bus, over GDBus and dbus-daemon.
#include "desktop/session_bus.h"

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "desktop/internal.h"

namespace {

struct SessionBusRecord {
  bool connected = false;  // ConnectSessionBus ran
  bool reserved = false;   // ReserveSessionBus ran
  GDBusConnection* bus = nullptr;
};

SessionBusRecord Session;

// How long the engine's bus may take to say its address.
constexpr int EngineBusStartMs = 5000;

// A message bus that anyone of the user's may own names on and talk over, and that starts no
// services (no service folders): the engine's processes need nothing else of it.
constexpr const char* EngineBusConfig = R"xml(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:abstract=@NAME@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)xml";

// The session bus's address when a bus is there; "" otherwise. GIO itself would start a bus
// (dbus-launch) when it finds none, which would outlive the program.
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    return g_str_has_prefix(address, "disabled:") ? "" : address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "";
  std::string socket = std::string(runtime) + "/bus";
  if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return "";
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// The accessibility bus for the toolkit and the engine, in AT_SPI_BUS_ADDRESS, unless it is given
// already: the one GTK's accessibility bridge would ask the session bus for at start-up, while the
// bridge is on. With the bridge off (NO_AT_BRIDGE) or without a session bus, the engine's pages
// get no accessibility bus either (WEBKIT_A11Y_BUS_ADDRESS empty), and the engine's sandbox, which
// would otherwise ask the session bus for one (starting the desktop's accessibility services),
// is pointed at `quiet_bus`, where nothing listens.
void HandOnAccessibilityBus(const std::string& quiet_bus) {
  const char* given = std::getenv("AT_SPI_BUS_ADDRESS");
  if (given && *given) return;
  const char* no_bridge = std::getenv("NO_AT_BRIDGE");
  const bool bridge_on = !no_bridge || std::atoi(no_bridge) == 0;
  if (bridge_on && Session.bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        Session.bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    if (address && *address) setenv("AT_SPI_BUS_ADDRESS", address, 1);
    g_variant_unref(reply);
    return;
  }
  setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 1);
  if (!quiet_bus.empty()) setenv("AT_SPI_BUS_ADDRESS", quiet_bus.c_str(), 1);
}

// The daemon ends when the program does, however it ends.
void OnEngineBusChild(gpointer) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
}

void OnEngineBusEnded(GPid pid, gint, gpointer) {
  g_spawn_close_pid(pid);
}

// Reads the first line the daemon prints (its address) within the time allowed; "" when none.
std::string ReadAddressLine(int fd) {
  std::string line;
  const gint64 deadline = g_get_monotonic_time() + EngineBusStartMs * 1000;
  for (;;) {
    const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    pollfd ready = {fd, POLLIN, 0};
    if (left_ms <= 0 || poll(&ready, 1, static_cast<int>(left_ms)) <= 0) return "";
    char chunk[256];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) return "";
    line.append(chunk, static_cast<size_t>(got));
    if (const size_t end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
}

// Starts the engine's bus and returns its address; "" when it cannot start. The configuration is
// handed over in memory: nothing of it stays in a folder.
std::string StartEngineBus() {
  std::string config = EngineBusConfig;
  gchar* guid = g_dbus_generate_guid();
  const std::string name = std::string(g_get_prgname() ? g_get_prgname() : "program") +
                           "-engine-bus-" + std::to_string(getpid()) + "-" + guid;
  g_free(guid);
  config.replace(config.find("@NAME@"), 6, name);
  const int config_fd = memfd_create("engine-bus.conf", MFD_CLOEXEC);
  if (config_fd < 0) return "";
  const bool written =
      write(config_fd, config.data(), config.size()) == static_cast<ssize_t>(config.size());
  const gint source_fds[] = {config_fd};
  const gint target_fds[] = {3};
  // What the daemon has to say goes to the system's log, as a session bus's does, not onto the
  // program's terminal.
  const gchar* argv[] = {"dbus-daemon",   "--config-file=/dev/fd/3", "--nofork",
                         "--syslog-only", "--print-address",         nullptr};
  GPid pid = 0;
  gint out = -1;
  const bool spawned =
      written && g_spawn_async_with_pipes_and_fds(
                     nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     OnEngineBusChild, nullptr, -1, -1, -1, source_fds, target_fds, 1, &pid,
                     nullptr, &out, nullptr, nullptr);
  close(config_fd);
  if (!spawned) return "";
  const std::string address = ReadAddressLine(out);
  close(out);
  if (address.empty()) {
    kill(pid, SIGTERM);
    g_spawn_close_pid(pid);
    return "";
  }
  g_child_watch_add(pid, OnEngineBusEnded, nullptr);
  return address;
}

}  // namespace

bool ConnectSessionBus() {
  if (Session.connected) return Session.bus != nullptr;
  Session.connected = true;
  if (SessionBusAddress().empty()) return false;
  // GIO's shared connection, which GApplication and GSettings take too; it must not end the
  // process when the bus goes away.
  Session.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (Session.bus) g_dbus_connection_set_exit_on_close(Session.bus, FALSE);
  return Session.bus != nullptr;
}

void ReserveSessionBus() {
  if (Session.reserved) return;
  Session.reserved = true;
  ConnectSessionBus();
  const std::string engine_bus = StartEngineBus();
  HandOnAccessibilityBus(engine_bus);
  setenv("DBUS_SESSION_BUS_ADDRESS", engine_bus.empty() ? "disabled:" : engine_bus.c_str(), 1);
}

GDBusConnection* ProgramSessionBus() {
  ConnectSessionBus();
  return Session.bus;
}
