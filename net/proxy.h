// The route of the program's own requests through the desktop's proxy: what GIO's proxy
// resolver gives for their URL (GNOME's settings through GSettings, other desktops' through
// libproxy or the environment), as the web engine takes it for the stream, put as libcurl takes
// a proxy.
//
// Implements: the lookup for an origin (scheme, host and port) in GIO's threads, its answer kept
// for RouteKeepSeconds and forgotten at every change GIO's network monitor reports; the first
// proxy GIO names is the route, never a later one nor a direct connection when that one fails:
// direct://, an HTTP or HTTPS proxy (a CONNECT tunnel), SOCKS 5 (names resolved by the proxy,
// socks5h) or SOCKS 4a; a proxy of another kind, or a lookup that failed, is no route. Without a
// resolver of GIO's own (glib-networking missing), libcurl reads the environment's proxy
// variables itself, as it always has.
// Leaves out: asking for a proxy's password (one that the settings give travels in the proxy's
// URL).
#pragma once

#include <functional>
#include <string>

constexpr int RouteKeepSeconds = 60;

struct ProxyRoute {
  bool usable = true;             // false: no route (the request fails as if unreachable)
  bool from_environment = false;  // libcurl reads the environment itself
  std::string proxy;              // libcurl's proxy URL; "" for a direct connection
};

// The route for `url` when its origin's lookup is fresh: true with it in *route.
bool KnownProxyRoute(const std::string& url, ProxyRoute* route);

// Looks the route for `url` up in the background; `done` is called from the main loop with it,
// never from within this call.
void LookUpProxyRoute(const std::string& url, std::function<void(const ProxyRoute&)> done);

// The route for `url`, looked up now when it is not known (and so waiting for the resolver).
ProxyRoute ProxyRouteNow(const std::string& url);

// The route through a proxy as GIO names it ("direct://", "http://host:port", "socks://host:port"
// and the like).
ProxyRoute RouteThrough(const std::string& gio_proxy);
