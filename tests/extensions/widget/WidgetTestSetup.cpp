// Runs before main: the widgets go on the test run's X display when there is one,
// so that a click reaches the desktop's URL handler as it does on a desktop.
#include <cstdlib>

namespace {

struct WidgetTestSetup {
  WidgetTestSetup() {
    if (std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
};

const WidgetTestSetup setup;

}  // namespace
