// The state folder's files of songs for tests (history.jsonl, likes.jsonl): song n's line as the
// program writes it, spelt out here as a reader of the file expects it; runs of such lines; the
// titles of songs, newest first; a file's lines; damage; the rights of an ordinary user.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Song n's line ("Artist n", "Title n", "Album n"), its time `at` under the member `time`.
inline std::string SongFileLine(std::string_view time, int64_t at, int64_t n) {
  const time_t moment = static_cast<time_t>(at);
  tm fields;
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&moment, &fields));
  const std::string k = std::to_string(n);
  return "{\"" + std::string(time) + "\":\"" + text + "\",\"artist\":\"Artist " + k +
         "\",\"title\":\"Title " + k + "\",\"album\":\"Album " + k + "\"}\n";
}

// The lines of songs from..to, each made by `line`.
inline std::string SongFileLines(const std::function<std::string(int64_t)>& line, int64_t from,
                                 int64_t to) {
  std::string text;
  for (int64_t n = from; n <= to; ++n) text += line(n);
  return text;
}

template <class Song>
std::vector<std::string> Titles(const std::vector<Song>& songs) {
  std::vector<std::string> titles;
  for (const Song& song : songs) titles.push_back(song.Title);
  return titles;
}

// "Title to", ..., "Title from": newest first, as the stores give their songs.
inline std::vector<std::string> TitlesDown(int64_t to, int64_t from) {
  std::vector<std::string> titles;
  for (int64_t n = to; n >= from; --n) titles.push_back("Title " + std::to_string(n));
  return titles;
}

inline std::vector<std::string> FileLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Damage: random bytes, and lines of garbage (a line end every 100 bytes).
inline std::string RandomBytes(size_t size, std::mt19937* random) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>((*random)() & 0xFF);
  return bytes;
}
inline std::string GarbageLines(size_t size) {
  std::string text(size, 'x');
  for (size_t at = 99; at < size; at += 100) text[at] = '\n';
  return text;
}

// A damaged file of songs and the songs a reader keeps of it (titles, newest first).
struct DamagedSongFile {
  const char* what;
  std::function<std::string()> content;  // nullptr: no file
  std::vector<std::string> loaded;
};
constexpr size_t FiftyMiB = 50 << 20;

// The damage every file of songs must survive, with song n's line made by `line` and the file's
// time member `time`; the random bytes are drawn from `random` as the cases are made, in order.
inline std::vector<DamagedSongFile> DamagedSongFiles(std::function<std::string(int64_t)> line,
                                                     std::string_view time_member,
                                                     std::mt19937* random) {
  using namespace std::string_literals;
  const auto lines = [line](int64_t from, int64_t to) { return SongFileLines(line, from, to); };
  const std::string time(time_member);
  return {
      {"no file", nullptr, {}},
      {"an empty file", [] { return std::string(); }, {}},
      {"garbage lines between songs",
       [=] {
         return "garbage\n" + line(1) + "{\"artist\": \n" + line(2) + "[1,2]\n\n" + "\"Title\"\n" +
                "{\"artist\":5,\"title\":\"Title x\"}\n" + "{\"" + time +
                "\":\"yesterday\",\"title\":\"Title y\"}\n" + "{\"" + time +
                "\":1765760400,\"title\":\"Title z\"}\n" +
                "{\"artist\":\"Artistenname\",\"title\":\"Titelname\",\"album\":\"Albumname\"}\n" +
                "{\"artist\":\"\",\"title\":\"\",\"album\":\"Album\"}\n" + line(3) + "}{\n";
       },
       TitlesDown(3, 1)},
      {"binary data before the songs",
       [=] { return RandomBytes(300 * 1024, random) + "\n" + line(1) + line(2); },
       TitlesDown(2, 1)},
      {"binary data after the songs", [=] { return line(1) + line(2) + RandomBytes(1000, random); },
       TitlesDown(2, 1)},
      {"50 MiB of garbage, then songs", [=] { return GarbageLines(FiftyMiB) + lines(1, 3); },
       TitlesDown(3, 1)},
      {"one line of 50 MiB among songs",
       [=] { return line(1) + std::string(FiftyMiB, 'y') + "\n" + lines(2, 3); }, TitlesDown(3, 2)},
      {"a last line cut short", [=] { return lines(1, 2) + line(3).substr(0, 30); },
       TitlesDown(2, 1)},
      {"a whole last line without its line end",
       [=] { return lines(1, 2) + line(3).substr(0, line(3).size() - 1); }, TitlesDown(3, 1)},
      {"zero bytes in a line", [=] { return line(1) + "{\"title\":\"a\0b\"}\n"s + line(2); },
       TitlesDown(2, 1)},
  };
}

// 50 MiB of the songs from..to, again and again (their block whole at the end).
inline std::string FiftyMiBOfSongs(const std::function<std::string(int64_t)>& line, int64_t from,
                                   int64_t to) {
  const std::string block = SongFileLines(line, from, to);
  std::string text;
  while (text.size() < FiftyMiB) text += block;
  return text;
}

// Root may read and write anything: a test of permissions gives the folders from `folder` (ending
// with '/') up to `top` to an ordinary user (65534), whose rights its child then takes.
inline void GiveToOrdinaryUser(std::string folder, const std::string& top) {
  for (; folder.size() > top.size();
       folder = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1)) {
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);
}
// In the child: false when it is root and cannot become the ordinary user.
inline bool BecomeOrdinaryUser() {
  return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
}
