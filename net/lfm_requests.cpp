// Client of the radio-hosting service's JSON API.
#include "net/lfm_requests.h"

#include "base/json.h"
#include "base/text.h"
#include "net/net.h"

std::string ApiHost;

namespace {

std::string ClockUrl() {
  return "https://" + ApiHost + "/time";
}

std::string CurrentSongUrl(const std::string& stationId) {
  return "https://" + ApiHost + "/station/" + stationId + "/current_song";
}

// The clock's answer: its double quotes removed, it starts with a timestamp.
int64_t ServerTimeOf(bool arrived, const std::string& body) {
  // A failed download is read as empty text, so it ends in the same -1 as an unreadable date.
  return ParseApiDate(arrived ? RemoveText(DecodeUtf8(body), "\"") : "");
}

bool JsonOf(bool arrived, const std::string& body, JsonValue* document) {
  // Parsed into a local first, so that whatever ParseJson leaves behind on bad input never reaches
  // the caller's document.
  JsonValue parsed;
  if (!arrived || !ParseJson(body, &parsed)) return false;
  *document = std::move(parsed);
  return true;
}

}  // namespace

bool HttpGetJson(JsonValue* document, const std::string& url, int flags,
                 const std::string& userAgent) {
  // Download makes its handle without calling InitNetworking, so networking is brought up here
  // first.
  if (document == nullptr || !InitNetworking()) return false;
  std::string body;
  const bool arrived =
      Download(url, flags, userAgent.empty() ? DefaultUserAgent : userAgent, &body);
  return JsonOf(arrived, body, document);
}

bool FetchCurrentSong(const std::string& stationId, LFM::api_current_song* record) {
  // Nobody would read the answer: no request.
  if (record == nullptr) return false;
  JsonValue document;
  if (!HttpGetJson(&document, CurrentSongUrl(stationId), 0, "")) return false;
  // The record is first touched here, after both early returns, which is why false leaves it as it
  // was.
  FillCurrentSong(document, record);
  return true;
}

int64_t FetchServerTime() {
  std::string body;
  // With redirects off, a 302 fails Download's 2xx check, so the result is -1 and not a time read
  // from elsewhere.
  const bool arrived = Download(ClockUrl(), DownloadNoRedirects, DefaultUserAgent, &body);
  return ServerTimeOf(arrived, body);
}

void StartFetchServerTime(ServerTimeDone done) {
  StartDownload(ClockUrl(), DownloadNoRedirects, DefaultUserAgent,
                [done](bool arrived, std::string body) { done(ServerTimeOf(arrived, body)); });
}

void StartFetchCurrentSong(const std::string& stationId, CurrentSongDone done) {
  StartDownload(CurrentSongUrl(stationId), 0, DefaultUserAgent,
                [done](bool arrived, std::string body) {
                  // Lives only for this callback, so `done` must copy what it wants to keep; a
                  // failed request hands it over unfilled.
                  LFM::api_current_song record;
                  JsonValue document;
                  const bool ok = JsonOf(arrived, body, &document);
                  if (ok) FillCurrentSong(document, &record);
                  done(ok, record);
                });
}
