#include "app/wiring/ApplicationLaunch.h"

#include "app/AppDelegate.h"
#include "app/AppIcons.h"
#include "app/AppInfo.h"
#include "app/SingleInstance.h"
#include "app/wiring/InstallSubsystems.h"
#include "app/wiring/MainWindowAdapter.h"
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
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace tidewell {

namespace {

// The shell's cloud actions: the cloud sync's, beside the widget export's installed before.
void installCloudActions(const CloudSyncActions& cloud) {
  CloudActions actions = AppDelegate::shared().cloudActions();
  actions.checkCloudAccountStatus = cloud.checkCloudAccountStatus;
  actions.performQuickSync = cloud.performQuickSync;
  actions.performQuickPost = cloud.performQuickPost;
  actions.resyncAll = cloud.resyncAll;
  actions.runZonesDownload = cloud.runZonesDownload;
  actions.runChannelZoneDownload = cloud.runChannelZoneDownload;
  actions.readArticleRecord = cloud.readArticleRecord;
  actions.updateGroup = cloud.updateGroup;
  actions.deleteGroup = cloud.deleteGroup;
  AppDelegate::shared().setCloudActions(std::move(actions));
}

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
// does not stop by `deadline` is left to the end of the process (its unsent
// changes keep their state in the store for the next run). A cancelled refresh
// saves what it had downloaded, and the wait covers that save.
bool drainQueues(std::chrono::steady_clock::time_point deadline) {
  SyncManager& syncManager = SyncManager::shared();
  syncManager.setBackgroundModus(true);
  syncManager.cancelNextSync();
  for (OperationQueue* queue :
       {&syncManager.syncQueue(), &syncManager.serviceQueue(), &syncManager.tokenQueue()})
    queue->cancelAllOperations();
  const auto now = std::chrono::steady_clock::now();
  return syncManager.stopAllBeforeQuit(std::max(
      std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
}

// The quit's own deadline; a loop that ended without one (the last window
// closed, the session ended) gets what a quit has left after its wait.
std::chrono::steady_clock::time_point quitDeadline() {
  if (const auto deadline = AppDelegate::shared().quitDeadline()) return *deadline;
  return std::chrono::steady_clock::now() +
         std::chrono::milliseconds(AppDelegate::kQuitBoundMilliseconds - AppDelegate::kQuitWaitMilliseconds);
}

}  // namespace

ApplicationLaunch::ApplicationLaunch(QApplication& app) : app_(app) {}

ApplicationLaunch::~ApplicationLaunch() = default;

bool ApplicationLaunch::start() {
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
  QCoreApplication::setApplicationVersion(AppInfo::shortVersion());
  QGuiApplication::setDesktopFileName(QStringLiteral("tidewell"));
  QGuiApplication::setWindowIcon(AppIcons::applicationIcon(0));

  const QStringList addresses = app_.arguments().mid(1);
  instance_ = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
  // A start while another quits waits for that quit, which the quit bound ends.
  const auto patience = std::chrono::milliseconds(2 * AppDelegate::kQuitBoundMilliseconds);
  switch (instance_->handOverOrClaim(addresses, patience)) {
    case SingleInstance::Turn::handedOver:
      return false;
    case SingleInstance::Turn::timedOut:
      std::fprintf(stderr, "tidewell: another Tidewell is still quitting; try again later\n");
      std::exit(EXIT_FAILURE);
    case SingleInstance::Turn::claimed:
    case SingleInstance::Turn::refused:
      break;
  }

  AppDelegate& delegate = AppDelegate::shared();
  installSubsystems();
  delegate.setMainWindowFactory([] { return std::make_unique<MainWindowAdapter>(); });
  const bool listening = instance_->listen([&delegate](const QStringList& arguments) {
    if (arguments.isEmpty()) delegate.applicationShouldHandleReopen();
    delegate.handleArguments(arguments);
  });
  quitOnTerminationSignals(app_);
  QObject::connect(&delegate, &AppDelegate::willQuit, instance_.get(), &SingleInstance::stopListening);
  followApplicationState(app_);

  delegate.applicationWillFinishLaunching();
  if (!listening) StorageCommon::log(QStringLiteral("Another start cannot hand its addresses to this one"));
  delegate.applicationDidFinishLaunching();
  // The cloud sync plugs in once the store and the managers exist, before the first refresh.
  installCloudActions(installCloudSync());
  installSnapshotWindows();
  delegate.handleArguments(addresses);
  return true;
}

int ApplicationLaunch::finish(int status) {
  DiagnosticsClient::shared().stop();
  // A forced quit still drains: the refresh it cancelled saves its articles.
  const bool drained = drainQueues(quitDeadline());
  if (AppDelegate::shared().quitForced() || !drained) std::_Exit(status);
  AppDelegate::shared().unregisterForRemoteNotifications();
  AppDelegate::shared().releaseMainWindow();
  return status;
}

}  // namespace tidewell
