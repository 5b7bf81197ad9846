// Tidewell's entry point.
#include "app/wiring/ApplicationLaunch.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tidewell::ApplicationLaunch launch(app);
  if (!launch.start()) return EXIT_SUCCESS;
  return launch.finish(app.exec());
}
