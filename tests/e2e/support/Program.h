#pragma once

#include <QString>

class QApplication;
class QMainWindow;

namespace tidewell::e2e {

// The assembled program inside the test process, started and ended exactly as
// its entry point does it. Each test process runs one test case, in a home of
// its own, because the program's delegate and store exist once per process.
namespace Program {

// Prepares the process before the application object exists: a fresh home (or
// the one a parent test handed down in TIDEWELL_E2E_HOME), the display platform
// and the web engine's settings.
void prepareEnvironment();
// Runs the test cases inside the program's event loop, then quits the program
// the way the menu does and ends it the way the entry point does.
int runTests(QApplication& app);

// Starts the program: subsystems, store, main window, first refresh.
void start();
bool started();
// Waits until the start has settled its first refresh (run it, or scheduled the
// next one) and no refresh runs. Feeds imported before then lose the refresh
// that follows an import to the start's schedule, so the cases that import wait.
bool waitForStartupRefresh();
// The program's main window once it shows.
QMainWindow* mainWindow();
// The home this process runs in.
QString home();

}  // namespace Program

}  // namespace tidewell::e2e
