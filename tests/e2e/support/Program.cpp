/*
 * Runs the assembled program inside the test process. prepareEnvironment has to come before the
 * application object exists and sets the home, the XDG folders, the platform and the web engine.
 * runTests queues the whole gtest run onto the event loop, so cases run while the loop is live; a
 * case calls start once, which keeps its ApplicationLaunch in a function-local static, and after
 * the loop ends runTests hands the tests' status to that launch's finish. The wait helpers read
 * the shared delegate and sync manager.
 */
#include "tests/e2e/support/Program.h"

#include "app/AppDelegate.h"
#include "app/wiring/ApplicationLaunch.h"
#include "refresh/SyncManager.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace tidewell::e2e::Program {

namespace {

// Null until start; started and runTests tell by it whether the program was started.
std::unique_ptr<ApplicationLaunch>& launch() {
  static std::unique_ptr<ApplicationLaunch> launch;
  return launch;
}

void setEnvironment(const char* name, const QString& value) {
  ::setenv(name, value.toLocal8Bit().constData(), 1);
}

}  // namespace

void prepareEnvironment() {
  const QString handedDown = qEnvironmentVariable("TIDEWELL_E2E_HOME");
  // With no home handed down, a new one is made; otherwise the handed-down one gets every folder
  // the program uses.
  if (handedDown.isEmpty()) {
    test::isolateHome();
  } else {
    setEnvironment("HOME", handedDown);
    for (const char* sub : {"data", "config", "cache", "documents", "runtime", "state", "tmp"})
      QDir(handedDown).mkpath(QLatin1String(sub));
    // The runtime folder is left open to its owner alone, the mode the XDG base directory rules
    // ask of it.
    QFile::setPermissions(handedDown + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const auto& [name, sub] :
         {std::pair("XDG_DATA_HOME", "data"), std::pair("XDG_CONFIG_HOME", "config"),
          std::pair("XDG_CACHE_HOME", "cache"), std::pair("XDG_STATE_HOME", "state"),
          std::pair("TMPDIR", "tmp")})
      setEnvironment(name, handedDown + QLatin1Char('/') + QLatin1String(sub));
    setEnvironment("TIDEWELL_DOCUMENTS_DIR", handedDown + QStringLiteral("/documents"));
    setEnvironment("XDG_DOCUMENTS_DIR", handedDown + QStringLiteral("/documents"));
  }
  // The program listens for later starts in the runtime folder: each test's own.
  setEnvironment("XDG_RUNTIME_DIR", home() + QStringLiteral("/runtime"));
  // Offscreen: the cases run side by side, and on one shared X display their
  // windows would take the input focus from one another. The article view's web
  // engine draws offscreen too, without GPU and, as root, without sandbox.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 0);
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

QString home() {
  return qEnvironmentVariable("HOME");
}

int runTests(QApplication& app) {
  // Stays 1 if the queued run never happens, so a loop that ends early counts as failed.
  int status = 1;
  QTimer::singleShot(0, &app, [&status] {
    status = RUN_ALL_TESTS();
    // A started program quits through its delegate, as the menu does; without one, the bare loop
    // is ended.
    if (started())
      AppDelegate::shared().quit();
    else
      QCoreApplication::quit();
  });
  app.exec();
  return started() ? launch()->finish(status) : status;
}

void start() {
  // A second start in the same process fails the case.
  ASSERT_FALSE(started()) << "the program starts once per test process";
  launch() = std::make_unique<ApplicationLaunch>(*qApp);
  ASSERT_TRUE(launch()->start()) << "the program handed over to another instance instead of starting";
}

bool started() {
  return launch() != nullptr;
}

bool waitForStartupRefresh() {
  return test::waitUntil([] {
    const QStringList steps = AppDelegate::shared().launchSteps();
    // Any of the three steps counts as settled, and a refresh must also not be running.
    const bool settled = steps.contains(QStringLiteral("refresh")) ||
                         steps.contains(QStringLiteral("nextRefreshScheduled")) ||
                         steps.contains(QStringLiteral("resync"));
    return settled && !SyncManager::shared().syncing();
  });
}

QMainWindow* mainWindow() {
  QMainWindow* window = nullptr;
  test::waitUntil([&window] {
    // The last visible top-level named mainWindow wins; null comes back if none shows before the
    // wait ends.
    for (QWidget* candidate : QApplication::topLevelWidgets())
      if (candidate->objectName() == QLatin1String("mainWindow") && candidate->isVisible())
        window = qobject_cast<QMainWindow*>(candidate);
    return window != nullptr;
  });
  return window;
}

}  // namespace tidewell::e2e::Program
