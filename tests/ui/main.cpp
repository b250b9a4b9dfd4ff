// Runs the UI tests on the display given by DISPLAY (tools/test-env.sh makes a private one).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "ui_support.h"

int main(int argc, char** argv) {
  // The variables a test changes while the toolkit's threads run are in the environment from
  // the start, so that changing them swaps a value and never moves the environment's table
  // under a reader (an empty bus address is no address to the accessibility library).
  setenv("AT_SPI_BUS_ADDRESS", "", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  NoteSessionBus();
  if (!StartProgram()) {
    std::fputs("ui_tests: no display; run them under tools/test-env.sh\n", stderr);
    return 1;
  }
  return RUN_ALL_TESTS();
}
