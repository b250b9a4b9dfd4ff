#include <cstdio>

#include "app/app.h"
#include "app/instance.h"
#include "app/options.h"

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv);
  switch (line.request) {
    case StartRequest::Help:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case StartRequest::Version:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case StartRequest::Mistake:
      std::fprintf(stderr, "%s\n", line.mistake.c_str());
      return 2;
    case StartRequest::Run:
      break;
  }
  if (JoinRunningPlayer(line.action)) return 0;
  if (!StartProgram()) {
    std::fputs("ormelund-radio: cannot open the display\n", stderr);
    return 1;
  }
  RunMainWindow();
}
