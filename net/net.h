// HTTPS downloads into memory, on libcurl: one new handle and one new connection per request.
//
// Every request: TLS 1.2 or newer, verified (against CaFile when it is set, else the system's
// store), HTTPS only (redirects too, at most 10), connect time-out 3 s, whole transfer 5 s, no
// signals; a body larger than 1 MiB and an answer whose status is not 2xx count as failed
// transfers. Each takes the route the desktop's proxy settings give for its URL (proxy.h): direct,
// or through that proxy and no other way. Download waits for its transfer; StartDownload sends the
// same request on the wire without waiting, and the main loop carries it (after the route's
// lookup, when it is not known).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

constexpr int DownloadNoRedirects = 2;
constexpr size_t DownloadMaxBody = 1024 * 1024;

// Certificate authority file the client trusts instead of the system store ("" = system store);
// the program sets it before its first request.
extern std::string CaFile;

// Nonzero when networking can be used; later calls return at once.
bool InitNetworking();

// GETs `url`. True with the body in *body when the answer has a 2xx status and a non-empty body;
// any other status (an error page, a redirect not followed) is a failed transfer.
bool Download(const std::string& url, int flags, const std::string& user_agent, std::string* body);

// What StartDownload reports: `ok` and `body` as Download's result and body.
using DownloadDone = std::function<void(bool ok, std::string body)>;

// Starts the GET that Download makes and returns at once. The transfer runs in the main loop
// (libcurl's multi interface on the loop's socket watches and timers); `done` is called from the
// loop when it has ended, never from within this call.
void StartDownload(const std::string& url, int flags, const std::string& user_agent,
                   DownloadDone done);

// Abandons every transfer in flight without waiting for any of them: their `done` is never
// called. Returns at once, even while a name is still being resolved.
void AbandonDownloads();

// Abandons the transfers in flight, then releases the network library.
void CloseNetworking();

// Transfers started and not yet reported or abandoned.
int DownloadsInFlight();
