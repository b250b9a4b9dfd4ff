// The machine's network changes, from GIO's network monitor.
#include "desktop/network_watch.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// Turns the network monitor's bursts of change signals into one handler call per settled change,
// and separately judges whether the program's TCP connections still have their path.
// FollowNetworkChanges connects the signal; each signal restarts one timer, and when that runs out
// OnNetworkSettled drops echoes and changes that leave the network less than fully available.
// LookAtConnections is independent of this and keeps nothing between calls: it gathers socket
// inodes from /proc, has the kernel list the established connections of both IP families, and
// compares each matching one's local address with the address the machine would use now.
struct NetworkWatch {
  bool started = false;
  NetworkChangeHandler handler = nullptr;
  GNetworkMonitor* monitor = nullptr;
  guint settle = 0;        // the wait for the network to settle after its last change
  // Zero means that nothing was reported yet, so the first change can't be taken for an echo.
  gint64 reported_at = 0;  // monotonic microseconds of the last report
};

NetworkWatch NetworkFollower;

gboolean OnNetworkSettled(gpointer) {
  // Returning G_SOURCE_REMOVE ends this timer, so its id is forgotten first; otherwise the next
  // change would try to remove a source that no longer exists.
  NetworkFollower.settle = 0;
  GNetworkMonitor* monitor = NetworkFollower.monitor;
  const gint64 now = g_get_monotonic_time();
  // The window is 2000 * 1000 microseconds, counted from the last report: after a report at 10.0
  // s, a change that settles at 11.9 s is dropped and one at 12.1 s is judged. A dropped echo
  // leaves reported_at alone, so echoes can't prolong the window.
  if (NetworkFollower.reported_at && now - NetworkFollower.reported_at < NetworkEchoMs * 1000)
    return G_SOURCE_REMOVE;
  if (g_network_monitor_get_network_available(monitor) &&
      g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_FULL &&
      NetworkFollower.handler) {
    // Set only when the handler is called: a change that leaves no network opens no echo window,
    // and the network's return soon after is still reported.
    NetworkFollower.reported_at = now;
    NetworkFollower.handler();
  }
  return G_SOURCE_REMOVE;
}

void OnNetworkMonitorChanged(GNetworkMonitor*, gboolean, gpointer) {
  // Each change starts the wait afresh: signals at 0, 300 and 700 ms lead to a single
  // OnNetworkSettled about 1700 ms after the first.
  if (NetworkFollower.settle) g_source_remove(NetworkFollower.settle);
  NetworkFollower.settle = g_timeout_add(NetworkSettleMs, OnNetworkSettled, nullptr);
}

// An address of either family, as the kernel holds it.
struct HostAddress {
  int family = AF_UNSPEC;
  // In network byte order. IPv4 uses the first 4 bytes only, which is why comparisons and copies
  // pick 4 or 16 by family.
  unsigned char bytes[16] = {};
  bool operator==(const HostAddress& other) const {
    return family == other.family &&
           std::memcmp(bytes, other.bytes, family == AF_INET ? 4 : 16) == 0;
  }
};

// IPv4 in IPv6 (::ffff:a.b.c.d) as IPv4.
HostAddress Unmapped(const HostAddress& address) {
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // An IPv6 socket that talks to an IPv4 host shows both ends in the mapped form. Left so, its
  // local address would not be found among the interfaces' IPv4 addresses and the connection would
  // count as lost.
  if (address.family != AF_INET6 || std::memcmp(address.bytes, mapped, 12) != 0) return address;
  HostAddress v4;
  v4.family = AF_INET;
  std::memcpy(v4.bytes, address.bytes + 12, 4);
  return v4;
}

// The kernel gives the words in network byte order, so they are copied without swapping; for IPv4
// only the first word counts.
HostAddress DiagAddress(int family, const __be32 words[4]) {
  HostAddress address;
  address.family = family;
  std::memcpy(address.bytes, words, family == AF_INET ? 4 : 16);
  return Unmapped(address);
}

// The socket inodes held by this process and every process below it.
std::set<unsigned long> OwnSocketInodes() {
  namespace fs = std::filesystem;
  // Parents are collected for all processes first, since a process can be listed before its
  // parent; descent is judged afterwards.
  std::map<long, long> parents;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');  // the name may hold blanks and brackets
    long parent = 0;
    char state = 0;
    // Reading starts after the last bracket: "42 (a) b) S 7" gives state S and parent 7.
    if (close == std::string::npos ||
        std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2)
      continue;
    parents[std::atol(name.c_str())] = parent;
  }
  const long self = getpid();
  std::set<unsigned long> inodes;
  for (const auto& [pid, parent] : parents) {
    long above = pid;
    // Climbs from each process towards this one: with self 100, process 300 goes to 200, then 100,
    // and is kept. Self needs no step. The limit of 64 ends the climb should the entries, read at
    // different moments, form a circle.
    for (int depth = 0; above > 1 && above != self && depth < 64; ++depth) {
      const auto found = parents.find(above);
      above = found == parents.end() ? 0 : found->second;
    }
    if (above != self) continue;
    for (const fs::directory_entry& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      const std::string target = fs::read_symlink(fd.path(), error).string();
      // The links read like "socket:[12345]"; the number starts after 8 characters and strtoul
      // stops at the bracket. A link that can't be read gives an empty target and is passed over.
      if (target.rfind("socket:[", 0) == 0)
        inodes.insert(std::strtoul(target.c_str() + 8, nullptr, 10));
    }
  }
  return inodes;
}

// The address the machine would send from to `remote` now; false when it has no route there.
bool SourceAddressFor(const HostAddress& remote, int port, HostAddress* source) {
  sockaddr_storage to = {};
  socklen_t length = 0;
  if (remote.family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&v4->sin_addr, remote.bytes, 4);
    length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&v6->sin6_addr, remote.bytes, 16);
    length = sizeof *v6;
  }
  // A datagram socket's connect() only picks the route: nothing is sent.
  const int probe = socket(remote.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_storage from = {};
  socklen_t from_length = sizeof from;
  // After connect() the socket is bound to the source address the kernel chose for this route, and
  // getsockname() reads it back.
  const bool routed = connect(probe, reinterpret_cast<sockaddr*>(&to), length) == 0 &&
                      getsockname(probe, reinterpret_cast<sockaddr*>(&from), &from_length) == 0;
  close(probe);
  if (!routed) return false;
  source->family = from.ss_family;
  if (from.ss_family == AF_INET)
    std::memcpy(source->bytes, &reinterpret_cast<sockaddr_in*>(&from)->sin_addr, 4);
  else
    std::memcpy(source->bytes, &reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr, 16);
  *source = Unmapped(*source);
  return true;
}

bool IsOwnAddress(const HostAddress& address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return true;  // unknown: not judged lost
  bool own = false;
  for (const ifaddrs* at = list; at && !own; at = at->ifa_next) {
    // Interfaces without an address have a null ifa_addr.
    if (!at->ifa_addr || at->ifa_addr->sa_family != address.family) continue;
    const void* bytes = address.family == AF_INET
                            ? static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr)
                            : static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in6*>(at->ifa_addr)->sin6_addr);
    own = std::memcmp(bytes, address.bytes, address.family == AF_INET ? 4 : 16) == 0;
  }
  freeifaddrs(list);
  return own;
}

// The kernel's socket diagnostics (sock_diag): the established TCP connections of `family` to
// remote `port` held by `inodes`, each judged into `look`.
void LookAtFamily(int family, int port, const std::set<unsigned long>& inodes,
                  ConnectionLook* look) {
  const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask = {};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // A dump lists every socket that matches the request, not a single one; the zeroed rest of the
  // request sets no further limits.
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = static_cast<uint8_t>(family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << TCP_ESTABLISHED;
  // States are bits by state number, extensions bits by type less one: INET_DIAG_INFO is 2, so bit
  // 1 asks for the tcp_info read below.
  ask.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
  if (send(diag, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
    close(diag);
    return;
  }
  alignas(nlmsghdr) char buffer[32768];
  // The kernel spreads a long list over several datagrams, so reading goes on until the end or
  // error message. If receiving fails, what was judged so far stays in `look`.
  for (bool done = false; !done;) {
    const ssize_t got = recv(diag, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    int left = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      // The port comes in network byte order. The inode keeps out other programs' connections to
      // the same port.
      if (ntohs(message->id.idiag_dport) != port || !inodes.count(message->idiag_inode)) continue;
      ++look->connections;
      const HostAddress local = DiagAddress(family, message->id.idiag_src);
      const HostAddress remote = DiagAddress(family, message->id.idiag_dst);
      HostAddress source;
      // Holding the address isn't enough: when a cable joins a Wi-Fi that stays up, the old
      // address is still the machine's, but the route may now start from the cable's. One such
      // connection marks the whole look.
      if (!IsOwnAddress(local) || !SourceAddressFor(remote, port, &source) || !(source == local))
        look->path_lost = true;
      int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
      for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(message) + 1);
           RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        // The kernel's tcp_info can be shorter than the one compiled against, so the field is read
        // only when the payload reaches its end.
        if (attribute->rta_type != INET_DIAG_INFO ||
            RTA_PAYLOAD(attribute) < offsetof(tcp_info, tcpi_last_data_recv) + sizeof(uint32_t))
          continue;
        const auto* info = static_cast<const tcp_info*>(RTA_DATA(attribute));
        look->quiet_ms = std::max(look->quiet_ms, static_cast<int64_t>(info->tcpi_last_data_recv));
      }
    }
  }
  close(diag);
}

}  // namespace

ConnectionLook LookAtConnections(int port) {
  ConnectionLook look;
  const std::set<unsigned long> inodes = OwnSocketInodes();
  if (inodes.empty()) return look;
  // Both calls add to the same look: two IPv4 connections and one IPv6 give 3, and quiet_ms is the
  // longest of all three.
  LookAtFamily(AF_INET, port, inodes, &look);
  LookAtFamily(AF_INET6, port, inodes, &look);
  return look;
}

void FollowNetworkChanges(NetworkChangeHandler handler) {
  if (NetworkFollower.started) return;
  NetworkFollower.started = true;
  NetworkFollower.handler = handler;
  // The default monitor belongs to GIO, so no reference is released here.
  NetworkFollower.monitor = g_network_monitor_get_default();
  g_signal_connect(NetworkFollower.monitor, "network-changed", G_CALLBACK(OnNetworkMonitorChanged),
                   nullptr);
}
