// HTTPS downloads into memory on libcurl: the easy interface for the waiting download, the multi
// interface on GLib's main loop for the others.
#include "net/net.h"

#include <curl/curl.h>
#include <glib-unix.h>
#include <glib.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "net/proxy.h"

std::string CaFile;

namespace {

bool NetworkingReady = false;

constexpr long ConnectTimeoutMs = 3000;
constexpr long TransferTimeoutMs = 5000;
constexpr long MaxRedirects = 10;

// The trusted authorities, each set read once per program run and then handed to every new
// connection's TLS context: parsing the CA file again for every request cost more than a sixth of
// a request's CPU, and which copy of the store verifies the peer shows nowhere on the wire. Only
// the store is shared; every request still makes its own TLS context, connection and handshake.
// A file that cannot be read is not remembered, so that each request tries it again and fails.
std::mutex TrustedLock;
// By the CA file's path ("" = system store). Never destroyed: the stores are kept for the whole
// run, and a map torn down at exit would leave them behind unreachable.
auto& TrustedStores = *new std::map<std::string, X509_STORE*>;

// Reads the authorities as libcurl itself would: the file, or its built-in file and folder when
// no file is configured; the same verification flags it sets on the store it makes.
X509_STORE* ReadTrustedStore(CURL* curl, const std::string& file) {
  const char* ca_file = file.c_str();
  const char* ca_path = nullptr;
  if (file.empty()) {
    char* built_in_file = nullptr;
    char* built_in_path = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &built_in_file);
    curl_easy_getinfo(curl, CURLINFO_CAPATH, &built_in_path);
    ca_file = built_in_file;
    ca_path = built_in_path;
  }
  X509_STORE* store = X509_STORE_new();
  const bool read =
      store && (ca_file || ca_path) && (!ca_file || X509_STORE_load_file(store, ca_file) == 1) &&
      (!ca_path || X509_STORE_load_path(store, ca_path) == 1) &&
      X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1;
  if (!read) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

// libcurl's hook into each new connection's TLS context, before the handshake: the context gets
// the store (one more reference to it, released with the context).
CURLcode OnTlsContext(CURL* curl, void* tls_context, void*) {
  std::lock_guard<std::mutex> lock(TrustedLock);
  X509_STORE*& store = TrustedStores[CaFile];
  if (!store) store = ReadTrustedStore(curl, CaFile);
  if (!store) {
    TrustedStores.erase(CaFile);
    return CURLE_SSL_CACERT_BADFILE;
  }
  if (X509_STORE_up_ref(store) != 1) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(tls_context), store);
  return CURLE_OK;
}

void ForgetTrustedStores() {
  std::lock_guard<std::mutex> lock(TrustedLock);
  for (const auto& [file, store] : TrustedStores) X509_STORE_free(store);
  TrustedStores.clear();
}

// Collects the body; returning less than was offered makes libcurl end the transfer with an error,
// which is how an oversized body (chunked ones included, whose size nobody announces) fails.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  if (received->size() + bytes > DownloadMaxBody) return 0;
  received->append(data, bytes);
  return bytes;
}

// Sets every option of one request, for both ways of sending it; false when the library refuses
// any of them, so that a transfer never runs with weaker settings than intended.
bool SetRequestOptions(CURL* curl, const std::string& url, int flags, const std::string& user_agent,
                       const ProxyRoute& route, std::string* received) {
  if (!route.usable) return false;
  const bool follow = (flags & DownloadNoRedirects) == 0;
  bool ok = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                             static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MaxRedirects) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, TransferTimeoutMs) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            // An abandoned transfer leaves a name lookup still under way to finish by itself
            // instead of waiting for it; nothing else changes.
            curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, received) == CURLE_OK;
  if (ok && !user_agent.empty())
    ok = curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK;
  // The desktop's route, and that one alone: "" is a direct connection whatever the environment
  // says, and with a proxy no name of the environment's goes around it. HTTPS goes through an
  // HTTP proxy as a tunnel of its own (CONNECT), its bytes as they would go direct.
  if (ok && !route.from_environment)
    ok = curl_easy_setopt(curl, CURLOPT_PROXY, route.proxy.c_str()) == CURLE_OK;
  if (ok && !route.proxy.empty())
    ok = curl_easy_setopt(curl, CURLOPT_NOPROXY, "") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK;
  // The authorities come from OnTlsContext only (a configured file replaces the system's store
  // entirely, the built-in folder included): libcurl itself reads none.
  if (ok)
    ok = curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, OnTlsContext) == CURLE_OK;
  return ok;
}

// Whether a finished transfer gave an answer: libcurl completed it, the last answer's status is
// 2xx and it had a body. An error status or a redirect that was not followed is no answer, even
// when its body looks like one (a JSON error object, a timestamp).
bool TransferAnswered(CURL* curl, CURLcode result, const std::string& body) {
  long status = 0;
  return result == CURLE_OK &&
         curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
         status <= 299 && !body.empty();
}

// One transfer carried by the main loop. Each has a multi handle of its own, as the waiting
// download has inside curl_easy_perform: no connection, TLS session or name cache is shared.
struct Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string body;
  DownloadDone done;
  std::map<curl_socket_t, guint> watches;  // the sockets libcurl waits on, with their sources
  guint timer = 0;                         // libcurl's next time-out
  guint report = 0;                        // reports a transfer that could not even start
  unsigned long serial = 0;                // names it while its route is being looked up
};

std::list<Transfer> Transfers;
unsigned long TransferSerials = 0;

void Release(Transfer* transfer) {
  // Removing the handle may still call back about sockets and the timer: the record stays alive
  // until libcurl is done with it.
  if (transfer->multi && transfer->easy) curl_multi_remove_handle(transfer->multi, transfer->easy);
  if (transfer->easy) curl_easy_cleanup(transfer->easy);
  if (transfer->multi) curl_multi_cleanup(transfer->multi);
  for (const auto& [socket, source] : transfer->watches) g_source_remove(source);
  if (transfer->timer) g_source_remove(transfer->timer);
  if (transfer->report) g_source_remove(transfer->report);
  Transfers.remove_if([transfer](const Transfer& t) { return &t == transfer; });
}

// Hands the result to the caller once the transfer's resources are gone, so that the caller may
// start the next transfer at once.
void Finish(Transfer* transfer, bool ok) {
  DownloadDone done = std::move(transfer->done);
  std::string body = std::move(transfer->body);
  Release(transfer);
  if (!ok) body.clear();
  const bool arrived = !body.empty();
  done(arrived, std::move(body));
}

void FinishIfDone(Transfer* transfer) {
  int waiting = 0;
  while (CURLMsg* message = curl_multi_info_read(transfer->multi, &waiting)) {
    if (message->msg == CURLMSG_DONE) {
      Finish(transfer, TransferAnswered(transfer->easy, message->data.result, transfer->body));
      return;
    }
  }
}

gboolean OnSocketReady(gint socket, GIOCondition condition, gpointer user) {
  auto* transfer = static_cast<Transfer*>(user);
  int events = 0;
  if (condition & (G_IO_IN | G_IO_HUP)) events |= CURL_CSELECT_IN;
  if (condition & G_IO_OUT) events |= CURL_CSELECT_OUT;
  if (condition & G_IO_ERR) events |= CURL_CSELECT_ERR;
  int running = 0;
  curl_multi_socket_action(transfer->multi, socket, events, &running);
  FinishIfDone(transfer);
  // libcurl removes or replaces the watch itself through OnCurlSocket when it is done with it.
  return G_SOURCE_CONTINUE;
}

gboolean OnTransferTimeout(gpointer user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->timer = 0;
  int running = 0;
  curl_multi_socket_action(transfer->multi, CURL_SOCKET_TIMEOUT, 0, &running);
  FinishIfDone(transfer);
  return G_SOURCE_REMOVE;
}

// libcurl tells which sockets to wait on, and for what.
int OnCurlSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
  auto* transfer = static_cast<Transfer*>(user);
  if (auto watch = transfer->watches.find(socket); watch != transfer->watches.end()) {
    g_source_remove(watch->second);
    transfer->watches.erase(watch);
  }
  if (what == CURL_POLL_REMOVE) return 0;
  int condition = G_IO_ERR | G_IO_HUP;
  if (what & CURL_POLL_IN) condition |= G_IO_IN;
  if (what & CURL_POLL_OUT) condition |= G_IO_OUT;
  transfer->watches[socket] =
      g_unix_fd_add(socket, static_cast<GIOCondition>(condition), OnSocketReady, transfer);
  return 0;
}

// libcurl tells when it wants to be called without socket activity (-1: never).
int OnCurlTimer(CURLM*, long timeout_ms, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->timer) g_source_remove(transfer->timer);
  transfer->timer = 0;
  if (timeout_ms >= 0)
    transfer->timer = g_timeout_add(static_cast<guint>(timeout_ms), OnTransferTimeout, transfer);
  return 0;
}

gboolean OnStartFailed(gpointer user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->report = 0;
  Finish(transfer, false);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool InitNetworking() {
  if (!NetworkingReady) NetworkingReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return NetworkingReady;
}

void CloseNetworking() {
  AbandonDownloads();
  if (!NetworkingReady) return;
  ForgetTrustedStores();
  curl_global_cleanup();
  NetworkingReady = false;
}

bool Download(const std::string& url, int flags, const std::string& user_agent, std::string* body) {
  if (body == nullptr) return false;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  std::string received;
  const bool done =
      SetRequestOptions(curl, url, flags, user_agent, ProxyRouteNow(url), &received) &&
      TransferAnswered(curl, curl_easy_perform(curl), received);
  curl_easy_cleanup(curl);
  if (!done) return false;
  *body = std::move(received);
  return true;
}

namespace {

// Sends a transfer's request on its route, or reports it failed from the loop.
void SendTransfer(Transfer* transfer, const std::string& url, int flags,
                  const std::string& user_agent, const ProxyRoute& route) {
  // Nothing is sent when networking cannot be used.
  if (InitNetworking()) {
    transfer->multi = curl_multi_init();
    transfer->easy = curl_easy_init();
  }
  const bool started =
      transfer->multi && transfer->easy &&
      SetRequestOptions(transfer->easy, url, flags, user_agent, route, &transfer->body) &&
      curl_multi_setopt(transfer->multi, CURLMOPT_SOCKETFUNCTION, OnCurlSocket) == CURLM_OK &&
      curl_multi_setopt(transfer->multi, CURLMOPT_SOCKETDATA, transfer) == CURLM_OK &&
      curl_multi_setopt(transfer->multi, CURLMOPT_TIMERFUNCTION, OnCurlTimer) == CURLM_OK &&
      curl_multi_setopt(transfer->multi, CURLMOPT_TIMERDATA, transfer) == CURLM_OK &&
      // Adding the handle asks (through OnCurlTimer) to be called at once: the loop starts it.
      curl_multi_add_handle(transfer->multi, transfer->easy) == CURLM_OK;
  if (!started) {
    // Reported from the loop like any other failure, never from within this call.
    if (transfer->multi && transfer->easy)
      curl_multi_remove_handle(transfer->multi, transfer->easy);
    if (transfer->timer) g_source_remove(transfer->timer);
    transfer->timer = 0;
    transfer->report = g_idle_add_full(G_PRIORITY_DEFAULT, OnStartFailed, transfer, nullptr);
  }
}

}  // namespace

void StartDownload(const std::string& url, int flags, const std::string& user_agent,
                   DownloadDone done) {
  Transfer* transfer = &Transfers.emplace_back();
  transfer->done = std::move(done);
  transfer->serial = ++TransferSerials;
  ProxyRoute route;
  if (KnownProxyRoute(url, &route)) {
    SendTransfer(transfer, url, flags, user_agent, route);
    return;
  }
  // The route is looked up first; a transfer abandoned meanwhile is gone when it comes.
  LookUpProxyRoute(url,
                   [serial = transfer->serial, url, flags, user_agent](const ProxyRoute& found) {
                     for (Transfer& waiting : Transfers)
                       if (waiting.serial == serial)
                         return SendTransfer(&waiting, url, flags, user_agent, found);
                   });
}

void AbandonDownloads() {
  while (!Transfers.empty()) Release(&Transfers.front());
}

int DownloadsInFlight() {
  return static_cast<int>(Transfers.size());
}
