#include "app/options.h"

#include <string_view>

#include "config.h"

namespace {

constexpr const char* Program = "ormelund-radio";

struct ActionOption {
  std::string_view option;
  const char* action;  // the running player's GAction of the same name
};
constexpr ActionOption ActionOptions[] = {{"--play-pause", "play-pause"},
                                          {"--stop-after-song", "stop-after-song"}};

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const ActionOption* asked = nullptr;
    for (const ActionOption& option : ActionOptions)
      if (argument == option.option) asked = &option;
    if (argument == "--help") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (asked && (line.action.empty() || line.action == asked->action)) {
      line.action = asked->action;
    } else {
      line.request = StartRequest::Mistake;
      const std::string what(argument);
      line.mistake = std::string(Program) + ": " +
                     (asked                         ? "one action at a time, not also " + what
                      : argument.rfind('-', 0) == 0 ? "unknown option " + what
                                                    : "unexpected argument " + what) +
                     " (" + Program + " --help lists the options)";
      return line;
    }
  }
  if (help) line.request = StartRequest::Help;
  if (version && !help) line.request = StartRequest::Version;
  return line;
}

std::string HelpText() {
  return std::string("Usage: ") + Program +
         " [OPTION]\n"
         "Plays the internet radio station Ormelund-Radio. While it plays, starting it again "
         "brings its window\nto the front.\n"
         "\n"
         "  --play-pause       play or pause the player that runs (or start one)\n"
         "  --stop-after-song  stop the player that runs after the song it plays (or start one)\n"
         "  --help             show this help and end\n"
         "  --version          show the version and end\n";
}

std::string VersionText() {
  return std::string(Program) + " " + ORMELUND_VERSION + "\n";
}
