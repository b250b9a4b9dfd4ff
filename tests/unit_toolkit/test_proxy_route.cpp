// The route through each kind of proxy that GIO's resolver may name, as libcurl is told it.
#include <gtest/gtest.h>

#include <string>

#include "net/proxy.h"

namespace {

struct RouteCase {
  std::string gio;   // GIO's name of the proxy
  bool usable;       // a route at all
  std::string curl;  // libcurl's proxy ("" direct)
};

const RouteCase RouteCases[] = {
    {"direct://", true, ""},
    {"http://127.0.0.1:8888", true, "http://127.0.0.1:8888"},
    {"http://user:secret@proxy.example:3128", true, "http://user:secret@proxy.example:3128"},
    {"https://proxy.example:443", true, "https://proxy.example:443"},
    // SOCKS: the proxy resolves the names, as for GIO's own SOCKS connections.
    {"socks://proxy.example:1080", true, "socks5h://proxy.example:1080"},
    {"socks5://proxy.example:1080", true, "socks5h://proxy.example:1080"},
    {"socks4://proxy.example:1080", true, "socks4a://proxy.example:1080"},
    {"socks4a://proxy.example:1080", true, "socks4a://proxy.example:1080"},
    // Kinds libcurl cannot take, and nonsense: no route, never a direct connection instead.
    {"ftp://proxy.example:21", false, ""},
    {"http://", false, ""},
    {"", false, ""},
    {"proxy.example:8080", false, ""},
};

TEST(ProxyRouteTest, EachKindOfProxyAsLibcurlTakesIt) {
  for (const RouteCase& entry : RouteCases) {
    SCOPED_TRACE(entry.gio);
    const ProxyRoute route = RouteThrough(entry.gio);
    EXPECT_EQ(route.usable, entry.usable);
    EXPECT_FALSE(route.from_environment);
    EXPECT_EQ(route.proxy, entry.curl);
  }
}

}  // namespace
