// Client of the radio-hosting service's JSON API: the service clock ("/time") and the current
// song of a station ("/station/<id>/current_song"), over HTTPS on ApiHost, read into the
// service's records (station/lfm.h).
#pragma once

#include <cstdint>
#include <string>

#include "station/lfm.h"

// host[:port] of the service's API; start-up sets the build's, tests may point it at their own
// server.
extern std::string ApiHost;

// Sent with every request when the caller names no other.
constexpr const char* DefaultUserAgent = "Mozilla/5.0 Gecko/41.0 Firefox/41.0";

// GETs `url` (flags as for Download; an empty `userAgent` sends the default one) and parses the
// body as one JSON document into `document`. False, with `document` untouched, when nothing
// arrived or the body is not JSON.
bool HttpGetJson(JsonValue* document, const std::string& url, int flags,
                 const std::string& userAgent);

// Reads the current song of `stationId` into `record`. True when an answer was read: the record
// is then cleared and filled from it (empty when the answer is not a JSON object). On false the
// record is left as it was.
bool FetchCurrentSong(const std::string& stationId, LFM::api_current_song* record);

// The service clock as a date value, -1 on any failure. Redirects are not followed.
int64_t FetchServerTime();

// The same two requests without waiting for them: each sends what its Fetch... counterpart sends
// and returns at once; the main loop carries the transfer and then calls `done`, on the same
// thread, with what the counterpart would have returned (for the song: true and the record read,
// or false and an empty record).
using ServerTimeDone = void (*)(int64_t now);
using CurrentSongDone = void (*)(bool ok, const LFM::api_current_song& record);
void StartFetchServerTime(ServerTimeDone done);
void StartFetchCurrentSong(const std::string& stationId, CurrentSongDone done);
