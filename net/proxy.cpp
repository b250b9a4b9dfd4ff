// The desktop's proxy for the program's requests, over GIO's proxy resolver and network monitor.
#include "net/proxy.h"

#include <gio/gio.h>

#include <map>
#include <utility>
#include <vector>

namespace {

struct KnownRoute {
  ProxyRoute route;
  gint64 at = 0;  // monotonic µs of the answer
};

struct RoutesRecord {
  bool watching = false;
  unsigned long network_changes = 0;        // answers asked before the last change are not kept
  std::map<std::string, KnownRoute> known;  // by origin
  std::map<std::string, std::vector<std::function<void(const ProxyRoute&)>>> waiting;
};

RoutesRecord Routes;

// scheme://host:port of a URL (the port named or the scheme's own); "" for no URL.
std::string OriginOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "";
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  int port = g_uri_get_port(uri);
  if (port < 0) port = g_strcmp0(scheme, "https") == 0 ? 443 : 80;
  std::string origin =
      std::string(scheme ? scheme : "") + "://" + (host ? host : "") + ":" + std::to_string(port);
  g_uri_unref(uri);
  return origin;
}

}  // namespace

ProxyRoute RouteThrough(const std::string& proxy) {
  ProxyRoute route;
  if (proxy == "direct://") return route;
  const size_t mark = proxy.find("://");
  const std::string scheme = mark == std::string::npos ? "" : proxy.substr(0, mark);
  const std::string rest = mark == std::string::npos ? "" : proxy.substr(mark + 3);
  // Names are resolved by a SOCKS proxy, as GIO's own SOCKS connections have them resolved.
  const std::map<std::string, std::string> schemes = {
      {"http", "http"},      {"https", "https"},     {"socks", "socks5h"},
      {"socks5", "socks5h"}, {"socks4a", "socks4a"}, {"socks4", "socks4a"}};
  const auto as_curl = schemes.find(scheme);
  if (as_curl == schemes.end() || rest.empty()) {
    route.usable = false;
    return route;
  }
  route.proxy = as_curl->second + "://" + rest;
  return route;
}

namespace {

// The first of GIO's answers; none is no route.
ProxyRoute RouteOfAnswers(gchar** answers) {
  if (!answers || !answers[0]) return {false, false, ""};
  return RouteThrough(answers[0]);
}

void OnNetworkChanged(GNetworkMonitor*, gboolean, gpointer) {
  ++Routes.network_changes;
  Routes.known.clear();
}

// The resolver, watching the network from the first lookup on; nullptr when GIO has none of its
// own (its stand-in answers direct:// for everything, whatever the desktop says).
GProxyResolver* Resolver() {
  if (!Routes.watching) {
    Routes.watching = true;
    g_signal_connect(g_network_monitor_get_default(), "network-changed",
                     G_CALLBACK(OnNetworkChanged), nullptr);
  }
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  return g_proxy_resolver_is_supported(resolver) ? resolver : nullptr;
}

void Remember(const std::string& origin, const ProxyRoute& route) {
  Routes.known[origin] = {route, g_get_monotonic_time()};
}

struct Lookup {
  std::string origin;
  unsigned long network_changes;
};

void OnLookedUp(GObject* resolver, GAsyncResult* result, gpointer lookup_pointer) {
  Lookup* lookup = static_cast<Lookup*>(lookup_pointer);
  gchar** answers = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr);
  const ProxyRoute route = RouteOfAnswers(answers);
  g_strfreev(answers);
  if (lookup->network_changes == Routes.network_changes) Remember(lookup->origin, route);
  auto waiting = std::move(Routes.waiting[lookup->origin]);
  Routes.waiting.erase(lookup->origin);
  delete lookup;
  for (auto& done : waiting) done(route);
}

gboolean OnRouteReady(gpointer done_pointer) {
  auto* done =
      static_cast<std::pair<std::function<void(const ProxyRoute&)>, ProxyRoute>*>(done_pointer);
  done->first(done->second);
  delete done;
  return G_SOURCE_REMOVE;
}

// Hands `route` to `done` from the loop.
void HandOn(std::function<void(const ProxyRoute&)> done, const ProxyRoute& route) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT, OnRouteReady,
      new std::pair<std::function<void(const ProxyRoute&)>, ProxyRoute>(std::move(done), route),
      nullptr);
}

}  // namespace

bool KnownProxyRoute(const std::string& url, ProxyRoute* route) {
  if (!Resolver()) {
    *route = {true, true, ""};
    return true;
  }
  const auto known = Routes.known.find(OriginOf(url));
  if (known == Routes.known.end() ||
      g_get_monotonic_time() - known->second.at > gint64{RouteKeepSeconds} * 1000000)
    return false;
  *route = known->second.route;
  return true;
}

void LookUpProxyRoute(const std::string& url, std::function<void(const ProxyRoute&)> done) {
  ProxyRoute route;
  GProxyResolver* resolver = Resolver();
  if (!resolver || KnownProxyRoute(url, &route)) {
    HandOn(std::move(done), route);
    return;
  }
  const std::string origin = OriginOf(url);
  auto& waiting = Routes.waiting[origin];
  waiting.push_back(std::move(done));
  if (waiting.size() > 1) return;  // the lookup under way answers this one too
  g_proxy_resolver_lookup_async(resolver, url.c_str(), nullptr, OnLookedUp,
                                new Lookup{origin, Routes.network_changes});
}

ProxyRoute ProxyRouteNow(const std::string& url) {
  ProxyRoute route;
  if (KnownProxyRoute(url, &route)) return route;
  gchar** answers = g_proxy_resolver_lookup(Resolver(), url.c_str(), nullptr, nullptr);
  route = RouteOfAnswers(answers);
  g_strfreev(answers);
  Remember(OriginOf(url), route);
  return route;
}
