// Tidewell's entry point.
#include "app/AppDelegate.h"
#include "app/AppIcons.h"
#include "app/AppInfo.h"
#include "app/SingleInstance.h"
#include "app/wiring/InstallSubsystems.h"
#include "cloud/CloudSync.h"
#include "cloud/SnapshotWindows.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "refresh/SyncManager.h"
#include "store/LogWriter.h"
#include "window/WindowController.h"

#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

using tidewell::AppDelegate;

int signalSockets[2] = {-1, -1};

void onTerminationSignal(int) {
  const char byte = 1;
  // Only write() is safe here; the event loop picks the byte up and quits.
  [[maybe_unused]] auto written = ::write(signalSockets[0], &byte, 1);
}

// SIGTERM and SIGINT quit the way the menu does, so queued work ends in order.
void quitOnTerminationSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) return;
  auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte;
    [[maybe_unused]] auto read = ::read(signalSockets[1], &byte, 1);
    AppDelegate::shared().quit();
  });
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void followApplicationState(QApplication& app) {
  QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive)
      AppDelegate::shared().applicationDidBecomeActive();
    else
      AppDelegate::shared().applicationDidResignActive();
  });
  app.setQuitOnLastWindowClosed(false);
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, [] {
    if (AppDelegate::shared().applicationShouldTerminateAfterLastWindowClosed()) AppDelegate::shared().quit();
  });
}

// Whatever still runs when the event loop has ended is cancelled; work that
// does not stop within the quit bound is left to the end of the process
// (its unsent changes keep their state in the store for the next run).
bool drainQueues() {
  tidewell::SyncManager& syncManager = tidewell::SyncManager::shared();
  syncManager.setBackgroundModus(true);
  syncManager.cancelNextSync();
  for (tidewell::OperationQueue* queue :
       {&syncManager.syncQueue(), &syncManager.serviceQueue(), &syncManager.tokenQueue()})
    queue->cancelAllOperations();
  return syncManager.stopAllBeforeQuit(std::chrono::milliseconds(AppDelegate::kQuitWaitMilliseconds));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
  QCoreApplication::setApplicationVersion(tidewell::AppInfo::shortVersion());
  QGuiApplication::setDesktopFileName(QStringLiteral("tidewell"));
  QGuiApplication::setWindowIcon(tidewell::AppIcons::applicationIcon(0));

  const QStringList addresses = app.arguments().mid(1);
  tidewell::SingleInstance instance(tidewell::SingleInstance::defaultSocketPath());
  if (instance.handOver(addresses)) return EXIT_SUCCESS;

  AppDelegate& delegate = AppDelegate::shared();
  tidewell::installSubsystems();
  delegate.setMainWindowFactory([] { return std::make_unique<tidewell::WindowController>(); });
  const bool listening = instance.listen([&delegate](const QStringList& arguments) {
    if (arguments.isEmpty()) delegate.applicationShouldHandleReopen();
    delegate.handleArguments(arguments);
  });
  quitOnTerminationSignals(app);
  followApplicationState(app);

  delegate.applicationWillFinishLaunching();
  if (!listening)
    tidewell::StorageCommon::log(QStringLiteral("Another start cannot hand its addresses to this one"));
  delegate.applicationDidFinishLaunching();
  // The cloud sync plugs in once the store and the managers exist, before the first refresh.
  tidewell::installCloudSync();
  tidewell::installSnapshotWindows();
  delegate.handleArguments(addresses);

  const int status = app.exec();
  tidewell::DiagnosticsClient::shared().stop();
  if (delegate.quitForced() || !drainQueues()) std::_Exit(status);
  return status;
}
