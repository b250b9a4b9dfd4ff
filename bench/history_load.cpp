// What loading the song history costs, next to its floor: LoadHistory on a healthy file of 500
// songs and on damaged 50 MiB files, each in turns with the least a loader of the whole file must
// do (read every byte and find its line ends). Files are read from the page cache; every figure is
// the median of the rounds, taken in turns a few milliseconds apart.
//
// Usage: history_load [ROUNDS]   (default 21)
// Prints one line per file: name, size, LoadHistory ms, bytes it read, songs, whole-file ms, ratio.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/history.h"

namespace {

std::string SongLine(int64_t n) {
  const std::string k = std::to_string(n);
  return "{\"started_at\":\"2026-12-15T01:00:00Z\",\"artist\":\"Artist " + k +
         "\",\"title\":\"Title " + k + "\",\"album\":\"Album " + k + "\"}\n";
}

std::string SongLines(int64_t count) {
  std::string text;
  for (int64_t n = 1; n <= count; ++n) text += SongLine(n);
  return text;
}

// Bytes this process has read so far (/proc/self/io, rchar).
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

// The floor: every byte of the file read and its line ends counted.
int64_t ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> chunk(64 * 1024);
  int64_t lines = 0;
  for (ssize_t n; (n = read(fd, chunk.data(), chunk.size())) > 0;)
    lines += std::count(chunk.begin(), chunk.begin() + n, '\n');
  close(fd);
  return lines;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  char temp[] = "/tmp/history-load-XXXXXX";
  if (mkdtemp(temp) == nullptr) return 1;
  setenv("XDG_STATE_HOME", temp, 1);
  const std::string folder = StateFolder();
  std::filesystem::create_directories(folder);
  const std::string path = folder + "history.jsonl";

  constexpr size_t FiftyMiB = 50 << 20;
  std::string garbage(FiftyMiB, 'x');
  for (size_t at = 99; at < garbage.size(); at += 100) garbage[at] = '\n';
  std::string songs;
  const std::string block = SongLines(1000);
  while (songs.size() < FiftyMiB) songs += block;
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"500 songs", SongLines(500)},
      {"50 MiB of garbage lines, then 3 songs", garbage + SongLines(3)},
      {"50 MiB of songs", songs},
      {"one line of 50 MiB, then 3 songs", std::string(FiftyMiB, 'y') + "\n" + SongLines(3)},
  };

  std::printf("%-40s %10s %12s %12s %6s %12s %8s\n", "file", "MiB", "load ms", "load read KiB",
              "songs", "whole ms", "ratio");
  for (const auto& file : files) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file.bytes;
    ReadWhole(path);  // into the page cache
    std::vector<double> load, whole;
    int64_t read = 0;
    size_t loaded = 0;
    for (int round = 0; round < rounds; ++round) {
      const int64_t before = BytesRead();
      auto start = std::chrono::steady_clock::now();
      loaded = LoadHistory();
      load.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
      read = BytesRead() - before;
      start = std::chrono::steady_clock::now();
      ReadWhole(path);
      whole.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
    }
    std::printf("%-40s %10.1f %12.2f %12lld %6zu %12.2f %8.3f\n", file.name,
                static_cast<double>(file.bytes.size()) / (1 << 20), Median(load),
                static_cast<long long>(read / 1024), loaded, Median(whole),
                Median(load) / Median(whole));
  }
  std::filesystem::remove_all(temp);
  return 0;
}
