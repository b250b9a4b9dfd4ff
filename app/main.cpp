/*
 * Turns the command line into an exit code or a running window. Help, version and mistakes end
 * before another player is asked or the display opened, and a start handed to a running player
 * ends with 0.
 */
#include <cstdio>

#include "app/app.h"
#include "app/instance.h"
#include "app/options.h"
#include "base/i18n.h"
#include "config.h"
#include "desktop/language.h"

int main(int argc, char** argv) {
  StartLanguage(ORMELUND_TEXT_DOMAIN, ORMELUND_LOCALE_DIR);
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
    std::fprintf(stderr, _("%s: cannot open the display\n"), "ormelund-radio");
    return 1;
  }
  RunMainWindow();
}
