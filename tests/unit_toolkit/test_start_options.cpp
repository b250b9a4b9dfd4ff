// What each command line asks of a start, as a table (the program's output and exit codes for
// them are tests/e2e/test_command_line.sh's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

struct LineCase {
  std::vector<const char*> arguments;  // after the program's name
  StartRequest request;
  std::string action;  // Run: the running player's action asked for
  std::string names;   // Mistake: a text the one line must name
};

const LineCase LineCases[] = {
    {{}, StartRequest::Run, "", ""},
    {{"--play-pause"}, StartRequest::Run, "play-pause", ""},
    {{"--stop-after-song"}, StartRequest::Run, "stop-after-song", ""},
    {{"--play-pause", "--play-pause"}, StartRequest::Run, "play-pause", ""},
    {{"--help"}, StartRequest::Help, "", ""},
    {{"--version"}, StartRequest::Version, "", ""},
    {{"--version", "--help"}, StartRequest::Help, "", ""},
    {{"--play-pause", "--version"}, StartRequest::Version, "", ""},
    {{"--shuffle"}, StartRequest::Mistake, "", "--shuffle"},
    {{"-h"}, StartRequest::Mistake, "", "-h"},
    {{"--help", "--shuffle"}, StartRequest::Mistake, "", "--shuffle"},
    {{"station.m3u"}, StartRequest::Mistake, "", "station.m3u"},
    {{"--play-pause", "--stop-after-song"}, StartRequest::Mistake, "", "--stop-after-song"},
};

TEST(CommandLineTest, EachLineAsksWhatItSays) {
  for (const LineCase& entry : LineCases) {
    std::vector<const char*> argv = {"ormelund-radio"};
    argv.insert(argv.end(), entry.arguments.begin(), entry.arguments.end());
    std::string shown;
    for (const char* argument : entry.arguments) shown += std::string(" ") + argument;
    SCOPED_TRACE("ormelund-radio" + shown);
    const CommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.request, entry.request);
    EXPECT_EQ(line.action, entry.action);
    if (entry.request == StartRequest::Mistake) {
      EXPECT_NE(line.mistake.find(entry.names), std::string::npos) << line.mistake;
      EXPECT_EQ(line.mistake.find('\n'), std::string::npos) << "one line";
    }
  }
}

}  // namespace
