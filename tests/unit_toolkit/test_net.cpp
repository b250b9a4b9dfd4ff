// The HTTPS transfer, waited for and carried by the main loop: both send the same request on a
// new connection each, each failure ends with the failure result within the time-outs, and
// services older than TLS 1.2 are refused.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/clients.h"
#include "../support/service_fixture.h"
#include "../support/temp_folder.h"
#include "net/lfm_requests.h"
#include "net/net.h"
#include "station/lfm.h"

namespace {

// Every pair of a client and a case, for tables of cases that both clients must pass.
template <typename Client, size_t N, typename Case, size_t M>
std::vector<std::pair<const Client*, const Case*>> Cases(const Client (&clients)[N],
                                                         const Case (&cases)[M]) {
  std::vector<std::pair<const Client*, const Case*>> all;
  for (const Client& client : clients)
    for (const Case& c : cases) all.push_back({&client, &c});
  return all;
}

class NetTest : public ServiceTest {
 protected:
  void TearDown() override { AbandonDownloads(); }
};

const std::string CurrentSongPath = "/station/ormelund-radio/current_song";

// The whole transfer may take 5 s: well past that means a time-out did not work.
constexpr auto Bound = std::chrono::seconds(9);

TEST_F(NetTest, BodiesUpToOneMebibyteArrive) {
  struct Case {
    int size;
    bool want_ok;
  } cases[] = {{1024 * 1024, true}, {1024 * 1024 + 1, false}};
  for (const StationClient& client : StationClients) {
    SCOPED_TRACE(client.name);
    for (const Case& c : cases) {
      service->Set("/body", "", 200, {{"mode", "big"}, {"size", c.size}});
      std::string body = "old";
      EXPECT_EQ(client.download(service->Url("/body"), 0, "", &body), c.want_ok) << c.size;
      EXPECT_EQ(body.size(), c.want_ok ? static_cast<size_t>(c.size) : 3u) << c.size;
    }
  }
}

// Each case breaks the song's path (and, where it can, the clock's): the song request gives false
// and leaves the record alone, the clock -1, both within the time-outs.
TEST_F(NetTest, FaultsGiveTheFailureResultInTime) {
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(service->http_port) + "/plain";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool clock_fails;
  } cases[] = {
      {"accepts but never starts TLS",
       [] {
         service->Command({{"cmd", "silent"}, {"on", true}});
       },
       true},
      {"reads the request and never answers",
       [] {
         service->Set(CurrentSongPath, "", 200, {{"mode", "hang"}});
         service->Set("/time", "", 200, {{"mode", "hang"}});
       },
       true},
      {"answers 5 MiB of good content",
       [] {
         service->Set(CurrentSongPath, R"({"title": "New"})", 200, {{"mode", "big"}});
         service->Set("/time", "\"1970-01-01 01:00:00\"", 200, {{"mode", "big"}});
       },
       true},
      {"has a certificate from an authority not trusted", [] { CaFile = service->other_ca_file; },
       true},
      {"is not there", [] { ApiHost = "localhost:" + std::to_string(FreePort()); }, true},
      {"redirects to itself",
       [] {
         service->Set(CurrentSongPath, "", 302, {{"location", service->Url(CurrentSongPath)}});
       },
       false},
      {"redirects to plain HTTP",
       [&] {
         service->Set(CurrentSongPath, "", 302, {{"location", plain_url}});
       },
       false},
  };
  for (const auto& [client, c] : Cases(StationClients, cases)) {
    SCOPED_TRACE(std::string(client->name) + ": " + c->name);
    SetUp();
    service->Set("/time", "\"1970-01-01 01:00:00\"");
    service->Set(CurrentSongPath, R"({"title": "New"})");
    service->Set("/plain", R"({"title": "over plain HTTP"})");  // would be read if followed
    c->arrange();

    const LFM::api_current_song old = OldSong();
    LFM::api_current_song song = old;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->current_song("ormelund-radio", &song));
    EXPECT_LT(std::chrono::steady_clock::now() - start, Bound);
    EXPECT_EQ(Describe(song), Describe(old));
    EXPECT_EQ(service->Count("/plain"), 0);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->server_time(), c->clock_fails ? -1 : 3600);
    EXPECT_LT(std::chrono::steady_clock::now() - start, Bound);
  }
}

TEST_F(NetTest, ARedirectLoopStopsAfterTenRedirects) {
  for (const StationClient& client : StationClients) {
    SCOPED_TRACE(client.name);
    service->Reset();
    service->Set("/loop", "", 302, {{"location", service->Url("/loop")}});
    std::string body;
    EXPECT_FALSE(client.download(service->Url("/loop"), 0, "", &body));
    EXPECT_EQ(service->Count("/loop"), 11);
  }
}

// What reaches the server: the same request line and headers, in the same order, from both; every
// request on a connection of its own, and every transfer with a full TLS handshake (a redirect
// followed within one transfer may resume that transfer's session, the same both ways).
TEST_F(NetTest, BothWaysSendTheSameRequestsEachOnANewConnection) {
  std::vector<nlohmann::json> sent;
  for (const StationClient& client : StationClients) {
    SCOPED_TRACE(client.name);
    service->Reset();
    // The answers keep their connections open, so that a client that would send a request on an
    // earlier connection does (the redirect closes its own, as the following request is part of
    // the same transfer).
    const nlohmann::json keep = {{"keep", true}};
    service->Set("/time", "\"1970-01-01 01:00:00\"", 200, keep);
    service->Set(CurrentSongPath, "", 302, {{"location", service->Url("/moved")}});
    service->Set("/moved", R"({"title": "Moved"})", 200, keep);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(client.server_time(), 3600);
      LFM::api_current_song song;
      EXPECT_TRUE(client.current_song("ormelund-radio", &song));
    }
    const nlohmann::json requests = service->Requests();
    ASSERT_EQ(requests.size(), 6u);
    std::set<int> connections;
    nlohmann::json wire = nlohmann::json::array();
    for (const nlohmann::json& request : requests) {
      if (request["path"] != "/moved") {
        EXPECT_EQ(request["resumed"], false) << request.dump();
      }
      connections.insert(request["connection"].get<int>());
      wire.push_back({request["path"], request["line"], request["headers"], request["resumed"]});
    }
    EXPECT_EQ(connections.size(), requests.size()) << "a connection was used twice";
    sent.push_back(wire);
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], sent[1]) << sent[0].dump(1) << "\n" << sent[1].dump(1);
  EXPECT_EQ(sent[0][0][1], "GET /time HTTP/1.1");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The authorities are read once per program run: once a request has read the CA file, changing
// or removing the file does not change whom the client trusts. A file that cannot be read, holds
// no certificate or names an authority that did not sign the server's certificate fails every
// request, and a failed read is not remembered.
TEST_F(NetTest, TheCaFileIsReadOnceAndABadOneFailsEveryRequest) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string trusted = FileText(service->ca_file);
  const std::string other = FileText(service->other_ca_file);
  ASSERT_NE(trusted.find("BEGIN CERTIFICATE"), std::string::npos);
  ASSERT_NE(other.find("BEGIN CERTIFICATE"), std::string::npos);
  service->Set("/time", "\"1970-01-01 01:00:00\"");
  int files = 0;
  for (const StationClient& client : StationClients) {
    SCOPED_TRACE(client.name);
    auto arrives = [&] {
      std::string body;
      return client.download(service->Url("/time"), 0, "", &body) &&
             body == "\"1970-01-01 01:00:00\"";
    };
    CaFile = folder.path() + "/ca-" + std::to_string(++files) + ".pem";
    EXPECT_FALSE(arrives()) << "no file";
    WriteText(CaFile, "not a certificate\n");
    EXPECT_FALSE(arrives()) << "no certificate in the file";
    WriteText(CaFile, trusted);
    EXPECT_TRUE(arrives()) << "the server's authority";
    WriteText(CaFile, other);
    EXPECT_TRUE(arrives()) << "the file was read again after it had been read once";
    std::filesystem::remove(CaFile);
    EXPECT_TRUE(arrives()) << "the file was read again after it had been read once";

    CaFile = folder.path() + "/ca-" + std::to_string(++files) + ".pem";
    WriteText(CaFile, other);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(arrives()) << "another authority, request " << i;
    WriteText(CaFile, trusted);
    EXPECT_FALSE(arrives()) << "another authority, read once";
  }
  EXPECT_EQ(service->Count("/time"), 6) << "only the requests under the server's authority";
}

// The loop's transfer reports from the loop, never from within the call that started it, also
// when it cannot even start; and abandoning transfers in flight returns at once and drops them.
TEST_F(NetTest, TransfersInTheLoopReportLaterOrNeverWhenAbandoned) {
  bool reported = false;
  for (const std::string& url : {service->Url("/time"), std::string("no scheme at all"),
                                 "https://localhost:" + std::to_string(FreePort()) + "/"}) {
    SCOPED_TRACE(url);
    reported = false;
    StartDownload(url, 0, DefaultUserAgent, [&](bool, std::string) { reported = true; });
    EXPECT_FALSE(reported);
    EXPECT_EQ(DownloadsInFlight(), 1);
    const auto give_up = std::chrono::steady_clock::now() + Bound;
    while (!reported && std::chrono::steady_clock::now() < give_up) WaitEvent(100);
    EXPECT_TRUE(reported);
    EXPECT_EQ(DownloadsInFlight(), 0);
  }

  service->Set("/hang", "", 200, {{"mode", "hang"}});
  reported = false;
  for (int i = 0; i < 2; ++i)
    StartDownload(service->Url("/hang"), 0, DefaultUserAgent,
                  [&](bool, std::string) { reported = true; });
  const auto give_up = std::chrono::steady_clock::now() + Bound;
  while (service->Count("/hang") < 2 && std::chrono::steady_clock::now() < give_up) WaitEvent(10);
  ASSERT_EQ(service->Count("/hang"), 2) << "both requests are on the wire";
  const auto start = std::chrono::steady_clock::now();
  AbandonDownloads();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(DownloadsInFlight(), 0);
  // Past the transfers' own time-out: nothing reports any more.
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(5500);
  while (std::chrono::steady_clock::now() < later) WaitEvent(100);
  EXPECT_FALSE(reported);
}

// Debian's OpenSSL refuses TLS below 1.2 by its own policy; the client must refuse it wherever it
// runs, also under a policy that lets it through (as older systems had). Such a policy
// (tls-legacy.cnf) is given to OpenSSL through OPENSSL_CONF, which it reads once, when a process
// first uses it: the check runs in a fresh process (gtest's "threadsafe" death-test style runs the
// test binary again for it), which reports what happened on standard error.
std::string Outcome(const std::string& url, bool with_client) {
  std::string body;
  if (with_client) return Download(url, 0, "", &body) ? "arrives" : "refused";
  // A transfer of the test's own, with every setting but the client's TLS floor.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, CaFile.c_str());
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t count, void*) { return size * count; });
  const bool arrived = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  return arrived ? "arrives" : "refused";
}

TEST_F(NetTest, ServicesOlderThanTls12AreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("OPENSSL_CONF", TEST_SOURCE_DIR "/support/tls-legacy.cnf", 1);
  service->Set("/time", "\"1970-01-01 01:00:00\"");
  auto url = [](int port) { return "https://localhost:" + std::to_string(port) + "/time"; };
  const int tls11 = service->TlsOnlyPort("1.1");
  const int tls12 = service->TlsOnlyPort("1.2");
  EXPECT_EXIT(
      {
        std::fprintf(stderr, "TLS 1.1 without a floor: %s\n", Outcome(url(tls11), false).c_str());
        std::fprintf(stderr, "TLS 1.1: %s\n", Outcome(url(tls11), true).c_str());
        std::fprintf(stderr, "TLS 1.2: %s\n", Outcome(url(tls12), true).c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "TLS 1.1 without a floor: arrives\nTLS 1.1: refused\nTLS 1.2: arrives\n");
  unsetenv("OPENSSL_CONF");
}

}  // namespace
