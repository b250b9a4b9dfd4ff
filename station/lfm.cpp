// Client of the radio-hosting service's JSON API.
#include "station/lfm.h"

#include "platform/json.h"
#include "platform/net.h"
#include "platform/text.h"

std::string ApiHost;

namespace {

constexpr const char* TimestampMask = "%yyyy-%mm-%dd %hh:%ii:%ss";
// The length of a text such as "2024-05-01 20:00:00": 10 for the date, 1 for the blank, 8 for the
// time.
constexpr size_t TimestampLength = 19;

std::string ClockUrl() {
  return "https://" + ApiHost + "/time";
}

std::string CurrentSongUrl(const std::string& stationId) {
  return "https://" + ApiHost + "/station/" + stationId + "/current_song";
}

// The clock's answer: its double quotes removed, it starts with a timestamp.
int64_t ServerTimeOf(bool arrived, const std::string& body) {
  // The quotes go before ParseApiDate cuts to 19 characters: a leading quote would take a place
  // and push out the last digit of the seconds. A failed download becomes an empty text and ends
  // as -1, like an unreadable answer.
  return ParseApiDate(arrived ? RemoveText(DecodeUtf8(body), "\"") : "");
}

bool JsonOf(bool arrived, const std::string& body, JsonValue* document) {
  // Parsed into a local first, so the caller's document keeps its old value when this returns
  // false.
  JsonValue parsed;
  if (!arrived || !ParseJson(body, &parsed)) return false;
  *document = std::move(parsed);
  return true;
}

}  // namespace

void FillCurrentSong(const JsonValue& document, LFM::api_current_song* record) {
  LFM::api_artist& artist = record->artist;
  // The tables hold pointers into the record, which FillRecord writes through; this one must stay
  // alive until then because song_fields refers to it.
  const RecordField artist_fields[] = {
      {.name = "name", .text = &artist.name},   {.name = "laut_id", .integer = &artist.laut_id},
      {.name = "url", .text = &artist.url},     {.name = "laut_url", .text = &artist.laut_url},
      {.name = "image", .text = &artist.image}, {.name = "thumb", .text = &artist.thumb},
  };
  const RecordField song_fields[] = {
      {.name = "id", .integer = &record->id},
      {.name = "type", .text = &record->type},
      {.name = "title", .text = &record->title},
      {.name = "album", .text = &record->album},
      {.name = "length", .integer = &record->length},
      {.name = "genre", .text = &record->genre},
      {.name = "releaseyear", .integer = &record->releaseyear},
      {.name = "created_at", .text = &record->created_at},
      {.name = "artist", .nested = artist_fields},
      {.name = "started_at", .text = &record->started_at},
      {.name = "ends_at", .text = &record->ends_at},
  };
  FillRecord(&document, song_fields);
}

bool HttpGetJson(JsonValue* document, const std::string& url, int flags,
                 const std::string& userAgent) {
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
  // On failure the record keeps what it held. Valid JSON that is not an object still counts as
  // success and leaves the record empty.
  if (!HttpGetJson(&document, CurrentSongUrl(stationId), 0, "")) return false;
  FillCurrentSong(document, record);
  return true;
}

int64_t FetchServerTime() {
  std::string body;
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
                  LFM::api_current_song record;
                  JsonValue document;
                  const bool ok = JsonOf(arrived, body, &document);
                  if (ok) FillCurrentSong(document, &record);
                  // Called after a failure too, then with false and an empty record. The record is
                  // a local of this callback and ends with it.
                  done(ok, record);
                });
}

int64_t ParseApiDate(const std::string& text) {
  // The cut drops a zone written after the time: "2024-05-01 20:00:00 +0200" gives the value of
  // 20:00:00. ServiceTimeUtc subtracts that offset where UTC is needed.
  return ParseDateMask(TimestampMask, LeftText(text, TimestampLength));
}
