// Entry point of the headless test binaries: an isolated home, a QCoreApplication
// on the main thread (the main queue), then GoogleTest.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
  tidewell::test::isolateHome();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
