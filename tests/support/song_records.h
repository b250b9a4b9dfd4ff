// Song records for tests: a song as the service describes one, a record with every field set to
// show what a call leaves untouched, and the JSON a service would send for a record.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "station/lfm.h"

// A song as the service describes one, every field set: the test names the song, its artist and
// its times; the other fields hold plausible values of their own.
inline LFM::api_current_song SongRecord(const std::string& title, const std::string& artist,
                                        const std::string& album, const std::string& started_at,
                                        const std::string& ends_at) {
  LFM::api_current_song s;
  s.id = 501;
  s.type = "song";
  s.title = title;
  s.album = album;
  s.length = 215;
  s.genre = "Pop";
  s.releaseyear = 2021;
  s.created_at = started_at;
  s.artist = {artist, 77, "url", "laut-url", "image", "thumb"};
  s.started_at = started_at;
  s.ends_at = ends_at;
  return s;
}

// A song named "Lux" and nothing else, with its times: what the rules of time read.
inline LFM::api_current_song TimedSong(const std::string& started_at, const std::string& ends_at) {
  LFM::api_current_song song;
  song.title = "Lux";
  song.started_at = started_at;
  song.ends_at = ends_at;
  return song;
}

// A record with every field set, to show what a call leaves untouched.
inline LFM::api_current_song OldSong() {
  LFM::api_current_song s;
  s.id = 7;
  s.type = "old";
  s.title = "Old Title";
  s.album = "Old Album";
  s.length = 100;
  s.genre = "Old Genre";
  s.releaseyear = 1999;
  s.created_at = "2001-01-01 00:00:00";
  s.artist = {"Old Artist", 8, "old-url", "old-laut-url", "old-image", "old-thumb"};
  s.started_at = "2001-01-01 00:00:00";
  s.ends_at = "2001-01-01 00:03:00";
  return s;
}

// The service's answer for a record: every member, named as the records' fields.
inline std::string SongJson(const LFM::api_current_song& s) {
  const LFM::api_artist& a = s.artist;
  return nlohmann::json{{"id", s.id},
                        {"type", s.type},
                        {"title", s.title},
                        {"album", s.album},
                        {"length", s.length},
                        {"genre", s.genre},
                        {"releaseyear", s.releaseyear},
                        {"created_at", s.created_at},
                        {"artist",
                         {{"name", a.name},
                          {"laut_id", a.laut_id},
                          {"url", a.url},
                          {"laut_url", a.laut_url},
                          {"image", a.image},
                          {"thumb", a.thumb}}},
                        {"started_at", s.started_at},
                        {"ends_at", s.ends_at}}
      .dump();
}
