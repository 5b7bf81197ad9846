// Entry point of the widget test binaries: an isolated home and a QApplication,
// on the offscreen platform unless the test run names another (Xvfb for web views).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
  tidewell::test::isolateHome();
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
