// Runs the local station (tools/station/station.sh: the service, Icecast fed by ffmpeg) with chosen
// settings for a test: on free loopback ports, in a private state folder under the build's temp
// folder, stopped with the test process at the latest (the station watches it). The station's audio
// takes seconds to make: it is taken from and kept in the build's station/audio, where the build's
// own station and the other station tests keep it, each file arriving whole by a rename. With the
// setting "STATION_STREAM=off" only the service runs (no Icecast, no audio), which starts faster.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ports.h"
#include "temp_folder.h"

struct LocalStation {
  std::string folder;  // the state folder
  int api_port = 0;
  int control_port = 0;
  int stream_port = 0;

  LocalStation() = default;
  LocalStation(const LocalStation&) = delete;
  LocalStation& operator=(const LocalStation&) = delete;
  ~LocalStation() { Stop(); }

  // `settings`: station settings as environment assignments, e.g. "TIME_SCALE=200".
  bool Start(const std::string& settings) {
    folder = NewTempFolder(std::string(TEST_BINARY_DIR) + "/temp", "station");
    if (folder.empty()) return false;
    chmod(folder.c_str(), 0755);  // Icecast runs as icecast2 and writes its logs below it
    const bool stream = settings.find("STATION_STREAM=off") == std::string::npos;
    // The stamp first: should the cache change meanwhile, the station finds it stale and remakes.
    if (stream) {
      std::error_code error;
      std::filesystem::create_directories(folder + "/audio", error);
      for (const char* name : {"stamp", "loop.mp3"})
        std::filesystem::copy_file(AudioCache() + "/" + name, folder + "/audio/" + name, error);
    }
    // A start that fails is tried once more on other ports, and what it said is shown: once, in a
    // loaded run, the service ended as soon as it started, as it does when its port was taken
    // between the choice and the listen.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      const std::vector<int> ports = FreePorts(3);
      api_port = ports[0];
      control_port = ports[1];
      stream_port = ports[2];
      if (Run("STATION_API_PORT=" + std::to_string(api_port) + " STATION_CONTROL_PORT=" +
              std::to_string(control_port) + " STATION_STREAM_PORT=" + std::to_string(stream_port) +
              " STATION_WATCH_PID=" + std::to_string(getpid()) + " " + settings + " '" + Script() +
              "' start '" + folder + "' >'" + folder + "-start.log' 2>&1")) {
        KeepAudio();
        return true;
      }
      Run("cat '" + folder + "-start.log' >&2");
      Run("'" + Script() + "' stop '" + folder + "' >/dev/null 2>&1");
    }
    return false;
  }

  void Stop() {
    if (folder.empty()) return;
    Run("'" + Script() + "' stop '" + folder + "' >/dev/null 2>&1");
    RemoveTempFolder(folder);
    std::error_code ignored;
    std::filesystem::remove(folder + "-start.log", ignored);
    folder.clear();
  }

  std::string Host() const { return "localhost:" + std::to_string(api_port); }
  std::string CaFile() const { return folder + "/ca.pem"; }

  // The shell command line of a station.sh command for this station (stream-stop, counts...).
  std::string CommandLine(const std::string& command) const {
    return "bash '" + Script() + "' --dir '" + folder + "' " + command;
  }

  // Switches a fault on ("normal" ends all); `only` names one resource: "time" or "song".
  bool Fault(const std::string& name, const std::string& only = "") {
    return Run("'" + Script() + "' --dir '" + folder + "' fault " + name + " " + only +
               " >/dev/null");
  }

  // Requests per path since the last ResetCounts().
  int Count(const std::string& path) {
    const nlohmann::json counts = nlohmann::json::parse(Output("counts"), nullptr, false);
    return counts.is_object() ? counts.value(path, 0) : -1;
  }
  bool ResetCounts() {
    return Run("'" + Script() + "' --dir '" + folder + "' counts reset >/dev/null");
  }

 private:
  static std::string AudioCache() { return std::string(TEST_BINARY_DIR) + "/station/audio"; }

  // Puts the station's audio into the cache unless the cache holds the same (the stamp names the
  // recipe); the stamp comes last.
  void KeepAudio() {
    const std::string audio = folder + "/audio";
    const std::string stamp = ReadText(audio + "/stamp");
    if (stamp.empty() || ReadText(AudioCache() + "/stamp") == stamp) return;
    std::error_code error;
    std::filesystem::create_directories(AudioCache(), error);
    for (const char* name : {"loop.mp3", "stamp"}) {
      const std::string temporary = AudioCache() + "/" + name + "." + std::to_string(getpid());
      std::filesystem::copy_file(audio + "/" + name, temporary,
                                 std::filesystem::copy_options::overwrite_existing, error);
      std::filesystem::rename(temporary, AudioCache() + "/" + name, error);
    }
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static std::string Script() {
    return std::string(TEST_SOURCE_DIR) + "/../tools/station/station.sh";
  }
  static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
  std::string Output(const std::string& arguments) {
    const std::string command = "'" + Script() + "' --dir '" + folder + "' " + arguments;
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
      pclose(pipe);
    }
    return text;
  }
};
