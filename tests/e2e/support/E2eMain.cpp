// Entry point of the end-to-end tests: the program's own start, in-process, with
// the test cases run inside its event loop.
#include "tests/e2e/support/Program.h"

#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
  // GoogleTest takes its flags out first, so the program sees only its own arguments.
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (ctest's discovery) needs neither a home nor a display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  tidewell::e2e::Program::prepareEnvironment();
  QApplication app(argc, argv);
  return tidewell::e2e::Program::runTests(app);
}
