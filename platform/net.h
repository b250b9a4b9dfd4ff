// HTTPS downloads into memory, on libcurl's easy interface: one handle per request.
//
// Every request: TLS verified (against CaFile when it is set, else the system's store), HTTPS
// only (redirects too, at most 10), connect time-out 3 s, whole transfer 5 s, no signals; a body
// larger than 1 MiB and an answer whose status is not 2xx count as failed transfers.
#pragma once

#include <cstddef>
#include <string>

constexpr int DownloadNoRedirects = 2;
constexpr size_t DownloadMaxBody = 1024 * 1024;

// Certificate authority file the client trusts instead of the system store ("" = system store).
extern std::string CaFile;

// Nonzero when networking can be used; later calls return at once.
bool InitNetworking();
void CloseNetworking();

// GETs `url`. True with the body in *body when the answer has a 2xx status and a non-empty body;
// any other status (an error page, a redirect not followed) is a failed transfer.
bool Download(const std::string& url, int flags, const std::string& user_agent, std::string* body);
