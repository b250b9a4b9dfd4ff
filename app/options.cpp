/*
 * Turns the arguments into one CommandLine and builds the texts for --help and --version.
 * ReadCommandLine prints nothing: it scans from left to right, returns at the first mistake, and
 * settles help and version only after the last argument, so a mistake anywhere outranks them.
 */
#include "app/options.h"

#include <string_view>

#include "base/i18n.h"
#include "config.h"

namespace {

constexpr const char* Program = "ormelund-radio";

struct ActionOption {
  std::string_view option;
  const char* action;  // the running player's GAction of the same name
};
constexpr ActionOption ActionOptions[] = {{"--play-pause", "play-pause"},
                                          {"--stop-after-song", "stop-after-song"}};

// One line of --help: the option and what it does, in columns.
std::string HelpLine(const char* option, const char* what) {
  // Seventeen columns just hold --stop-after-song, the longest option; a longer one would push its
  // description out of line.
  return Formatted("  %-17s  %s\n", option, what);
}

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
      // The same action given twice is accepted; --play-pause followed by --stop-after-song goes
      // to the mistake below.
      line.action = asked->action;
    } else {
      line.request = StartRequest::Mistake;
      const std::string what(argument);
      // One call fills whichever pattern is chosen, so each, translated too, must take the
      // program, the argument and the program again. An empty argument counts as unexpected, not
      // as an unknown option.
      const char* pattern =
          asked ? _("%s: one action at a time, not also %s (%s --help lists the options)")
          : argument.rfind('-', 0) == 0
              ? _("%s: unknown option %s (%s --help lists the options)")
              : _("%s: unexpected argument %s (%s --help lists the options)");
      line.mistake = Formatted(pattern, Program, what.c_str(), Program);
      line.action.clear();
      return line;
    }
  }
  if (help || version) {
    // Help wins over version, and either drops an action given beside it: --play-pause --help asks
    // for the help alone.
    line.request = help ? StartRequest::Help : StartRequest::Version;
    line.action.clear();
  }
  return line;
}

std::string HelpText() {
  return Formatted(_("Usage: %s [OPTION]\n"), Program) +
         _("Plays the internet radio station Ormelund-Radio. While it plays, starting it again\n"
           "brings its window to the front.\n") +
         "\n" + HelpLine("--play-pause", _("play or pause the player that runs (or start one)")) +
         HelpLine("--stop-after-song",
                  _("stop the player that runs after the song it plays (or start one)")) +
         HelpLine("--help", _("show this help and end")) +
         HelpLine("--version", _("show the version and end"));
}

std::string VersionText() {
  return std::string(Program) + " " + ORMELUND_VERSION + "\n";
}
