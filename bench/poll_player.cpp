// The player with a polling main loop: the program's own start-up, then a wait with a time-out of
// ORMELUND_POLL_LOOP_MS milliseconds over and over, instead of the player's blocking wait. Built
// only to measure what polling costs next to the blocking loop (idle.py).
#include <cstdio>

#include "app/app.h"
#include "app/tracker.h"
#include "toolkit/events.h"

int main() {
  if (!StartProgram()) {
    std::fputs("ormelund-radio-poll: cannot open the display\n", stderr);
    return 1;
  }
  OpenMainWindow();
  for (;;) WaitEvent(ORMELUND_POLL_LOOP_MS);
}
