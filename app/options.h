// The command line: what one start of the program is asked to do. A plain start runs the player;
// --help and --version are answered at once; --play-pause and --stop-after-song ask the player
// that runs already (a desktop launcher's actions) and start one where none runs.
//
// Leaves out: the toolkit's own options (--display and the like) and short options.
#pragma once

#include <string>

enum class StartRequest { Run, Help, Version, Mistake };

struct CommandLine {
  StartRequest request = StartRequest::Run;
  std::string action;   // Run: the running player's action to ask for ("" for none)
  std::string mistake;  // Mistake: the one line that says what is wrong with the command line
};

// Reads the arguments after the program's name.
CommandLine ReadCommandLine(int argc, const char* const* argv);

// What --help and --version print, each ending in a newline.
std::string HelpText();
std::string VersionText();
