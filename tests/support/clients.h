// The station client both ways: the blocking calls, and the requests the poll tick makes (started,
// then carried by the main loop until they report), wrapped in the blocking calls' shape so that
// one table of cases checks that both give the same results.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "net/lfm_requests.h"
#include "net/net.h"
#include "station/lfm.h"
#include "toolkit/events.h"

namespace loop_client {

inline bool reported = false;
inline int64_t clock_result = -1;
inline bool song_ok = false;
inline LFM::api_current_song song_result;

// Runs the main loop until the request has reported; false when it never did (60 s).
inline bool WaitForReport() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!reported && std::chrono::steady_clock::now() < give_up) WaitEvent(100);
  return reported;
}

}  // namespace loop_client

inline bool DownloadInLoop(const std::string& url, int flags, const std::string& user_agent,
                           std::string* body) {
  bool ok = false;
  loop_client::reported = false;
  StartDownload(url, flags, user_agent, [&](bool arrived, std::string answer) {
    loop_client::reported = true;
    ok = arrived;
    if (arrived) *body = std::move(answer);
  });
  return loop_client::WaitForReport() && ok;
}

inline int64_t FetchServerTimeInLoop() {
  loop_client::reported = false;
  StartFetchServerTime([](int64_t now) {
    loop_client::reported = true;
    loop_client::clock_result = now;
  });
  return loop_client::WaitForReport() ? loop_client::clock_result : -2;
}

// As FetchCurrentSong: the record is filled only when the answer was read.
inline bool FetchCurrentSongInLoop(const std::string& stationId, LFM::api_current_song* record) {
  loop_client::reported = false;
  StartFetchCurrentSong(stationId, [](bool ok, const LFM::api_current_song& song) {
    loop_client::reported = true;
    loop_client::song_ok = ok;
    loop_client::song_result = song;
  });
  if (!loop_client::WaitForReport() || !loop_client::song_ok) return false;
  *record = loop_client::song_result;
  return true;
}

struct StationClient {
  const char* name;
  bool (*download)(const std::string&, int, const std::string&, std::string*);
  int64_t (*server_time)();
  bool (*current_song)(const std::string&, LFM::api_current_song*);
};

inline const StationClient StationClients[] = {
    {"blocking", Download, FetchServerTime, FetchCurrentSong},
    {"in the main loop", DownloadInLoop, FetchServerTimeInLoop, FetchCurrentSongInLoop},
};
