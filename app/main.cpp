/*
 * Starts the program, or reports a missing display with exit code 1.
 */
#include <cstdio>

#include "app/app.h"
#include "station/tracker.h"

int main() {
  if (!StartProgram()) {
    std::fputs("ormelund-radio: cannot open the display\n", stderr);
    return 1;
  }
  RunMainWindow();
}
