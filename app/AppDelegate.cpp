/*
 * Runs the application's life cycle from one process-wide delegate. Start-up opens and migrates
 * the store, starts diagnostics, gives the settings their services, sets up the sync managers and
 * makes the main window. A delayed recount then hands over to startupRefresh, which decides how
 * articles are brought up to date. Activation, hiding, pushes, URLs and arguments lead to sync
 * work through CloudActions hooks, and each hook is checked for being set before it is called.
 * Every delay goes through scheduleOnMain on the injected clock. Quitting answers Later while a
 * detached thread drains the queues and a timer bounds the wait; whichever finishes first ends the
 * program, and the other finds terminateReplied_ already set.
 */
#include "app/AppDelegate.h"

#include "app/AppIcons.h"
#include "app/AppInfo.h"
#include "app/CrashViewController.h"
#include "app/IncomingUrl.h"
#include "app/RetailAboutController.h"
#include "app/UserNotificationOperation.h"
#include "app/WelcomeWindow.h"
#include "app/WhatsNewController.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSystemDataCheckOperation.h"
#include "mutations/MutationUpdateAllCounts.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudQueryNotification.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/AppKitCommon.h"
#include "platform/desktop/DockBadge.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/desktop/WindowActivation.h"
#include "platform/desktop/Workspace.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/ReachabilityManager.h"
#include "refresh/SyncManager.h"
#include "sources/SourceDownloads.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "store/ViewState.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QThreadPool>

#include <thread>
#include <utility>

namespace tidewell {

namespace {

// Base address that openInBrowser puts in front of every page path.
const QString kWebsite = QStringLiteral("https://www.quorvik.com");
const QString kHelpPage = QStringLiteral("/support/tidewell/help.html");
const QString kMastodonAccount = QStringLiteral("https://mastodon.social/@quorvik");
// What the desktop search provider starts Tidewell with: "--search-result=" + an article's identifier.
const QString kSearchResultOption = QStringLiteral("--search-result=");
// Wait after finishLaunching before the full recount is queued; the recount's completion then
// starts startupRefresh.
constexpr qint64 kRecountDelayMilliseconds = 2000;
// Wait after the application resigns active before judging whether the window is hidden and unsent
// changes should be posted.
constexpr qint64 kHideCheckDelayMilliseconds = 4000;
// Wait between a zone-level push and the download it starts.
constexpr qint64 kPushFollowUpDelayMilliseconds = 2000;
// In applicationDidBecomeActive, a quick sync runs only when the next scheduled sync is more than
// this many seconds away and the last sync lies more than this many seconds in the past.
constexpr double kQuickSyncMarginSeconds = 8.0;
// During quitting, the sync, service and token queues are cancelled when the sync queue holds more
// than this many operations.
constexpr int kCancelWhenQueuedAbove = 10;

// Writes only while the logging setting is on; the direct StorageCommon::log calls in this file
// write regardless of it.
void log(const QString& message) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(message);
}

UserDefaults& standardDefaults() {
  return UserDefaults::standard();
}

}  // namespace

// The constructor is private, so this is the only instance.
AppDelegate& AppDelegate::shared() {
  // It is never deleted, so its destructor does not run at exit. The main window and the push
  // listener are torn down only through releaseMainWindow and unregisterForRemoteNotifications.
  static AppDelegate* delegate = new AppDelegate;  // lives for the whole process
  return *delegate;
}

// Defaults are the system clock and QCoreApplication::quit; setClock and setTerminator replace
// them before launch.
AppDelegate::AppDelegate() : clock_(&Clock::system()), terminator_([] { QCoreApplication::quit(); }) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setMainWindowFactory(MainWindowFactory factory) {
  mainWindowFactory_ = std::move(factory);
}
void AppDelegate::setSettingsWindowFactory(WindowFactory factory) {
  settingsWindowFactory_ = std::move(factory);
}
void AppDelegate::setFolderManagerFactory(WindowFactory factory) {
  folderManagerFactory_ = std::move(factory);
}
void AppDelegate::setFeedManagerFactory(WindowFactory factory) {
  feedManagerFactory_ = std::move(factory);
}
void AppDelegate::setOpmlImporter(OpmlImporter importer) {
  opmlImporter_ = std::move(importer);
}
AppDelegate::OpmlImporter AppDelegate::opmlImporter() const {
  return opmlImporter_;
}
void AppDelegate::setCloudActions(CloudActions actions) {
  cloudActions_ = std::move(actions);
}
void AppDelegate::setActiveIntegrationService(QObject* service) {
  activeIntegrationService_ = service;
}
// Stored by pointer, so the clock must outlive every timer the delegate makes with it.
void AppDelegate::setClock(Clock& clock) {
  clock_ = &clock;
}
void AppDelegate::setTerminator(std::function<void()> terminator) {
  terminator_ = std::move(terminator);
}
// Left empty, applicationShouldTerminate asks ReachabilityManager instead.
void AppDelegate::setConnectivity(std::function<bool()> isConnected) {
  isConnected_ = std::move(isConnected);
}

// Left empty, applicationShouldTerminateAfterLastWindowClosed asks StatusItem::isAvailable
// instead.
void AppDelegate::setTrayAvailability(std::function<bool()> isAvailable) {
  trayAvailable_ = std::move(isAvailable);
}

// The window is made, shown, raised and activated only on the call that creates it; later calls
// just return it. If the factory returns null, the host stays unset and the next call tries the
// factory again.
QMainWindow* AppDelegate::ensureMainWindow() {
  if (!mainWindowController_ && mainWindowFactory_) {
    // The window's first text reads the desktop's fonts (fontconfig and Qt's font
    // database, milliseconds): read on a worker while the window is built, so the
    // window finds them read or waits only for the rest.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    mainWindowController_ = mainWindowFactory_();
    if (QMainWindow* window = mainWindowController_ ? mainWindowController_->window() : nullptr) {
      window->setObjectName(QStringLiteral("mainWindow"));
      window->show();
      window->raise();
      window->activateWindow();
    }
  }
  // Null when no factory is installed or when the host has no window.
  return mainWindowController_ ? mainWindowController_->window() : nullptr;
}

MainWindowHost* AppDelegate::mainWindowController() const {
  return mainWindowController_.get();
}

void AppDelegate::releaseMainWindow() {
  // Destroys the host and, with it, the window it owns.
  mainWindowController_.reset();
  // Children handed to a deferred delete go now, not after the application.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reads the setting on every call, so a change made in the settings takes effect at the next
// check.
bool AppDelegate::cloudSyncOn() {
  return Settings::shared().defaultUseCloudKit();
}

// The mutex lets steps be recorded from any thread, including the completion blocks of queued
// operations.
void AppDelegate::recordLaunchStep(const QString& step) {
  {
    std::lock_guard lock(launchStepsMutex_);
    launchSteps_.append(step);
  }
  log(QStringLiteral("Launch step: ") + step);
}

// Returns a copy taken under the lock.
QStringList AppDelegate::launchSteps() const {
  std::lock_guard lock(launchStepsMutex_);
  return launchSteps_;
}

// Each call gets its own timer, which runs the block on the main queue after the delay on clock_.
// timers_ owns every timer until it has fired.
void AppDelegate::scheduleOnMain(qint64 milliseconds, std::function<void()> block) {
  auto timer = std::make_unique<OneShotTimer>(*clock_);
  timer->schedule(milliseconds, 0, std::move(block), TargetQueue::main());
  timers_.push_back(std::move(timer));
  // Fired timers are dropped on the next scheduling, so the list stays short.
  std::erase_if(timers_, [](const std::unique_ptr<OneShotTimer>& each) { return !each->isScheduled(); });
}

// ---------------------------------------------------------------- start-up

void AppDelegate::applicationWillFinishLaunching() {
  // The stores are loaded before the token migrations run on them. applicationDidFinishLaunching
  // depends on the store through the system data check and the feed count.
  CoreDataStackManager& stack = CoreDataStackManager::shared();
  stack.loadPersistentStores();
  stack.migrateLegacyTokens();
  stack.migrateChannelTokens();
  recordLaunchStep(QStringLiteral("store"));
}

void AppDelegate::applicationDidFinishLaunching() {
  // The user's choice holds before the first event could be recorded.
  DiagnosticsClient& diagnostics = DiagnosticsClient::shared();
  const QString disableAnalytics = QStringLiteral("defaultDisableAnalytics");
  // The current value is applied before start is called.
  diagnostics.setAnalyticsEnabled(!standardDefaults().boolForKey(disableAnalytics));
  // The observer re-reads the key on every change instead of using the changed value it is passed.
  standardDefaults().addObserver(disableAnalytics, [disableAnalytics](const QString&) {
    DiagnosticsClient::shared().setAnalyticsEnabled(!UserDefaults::standard().boolForKey(disableAnalytics));
  });
  diagnostics.setLogger([](const QString& message) { StorageCommon::log(message); });
  diagnostics.setReportComposer(&CrashViewController::composeMail);
  diagnostics.start(AppInfo::shortVersion());
  // Only after a crash in the last session: the handler shows the crash window and answers true
  // for the pending reports.
  if (diagnostics.didCrashInLastSession()) {
    diagnostics.setUserConfirmationHandler([this](const std::vector<CrashReport>&) {
      showCrashWindow();
      return true;
    });
    diagnostics.processPendingReports();
  }
  recordLaunchStep(QStringLiteral("diagnostics"));

  Settings& settings = Settings::shared();
  settings.initDefaultSettings();
  // The services are copied, three of them are replaced, and the copy is written back, so the
  // other services keep what settings.services() returned.
  SettingsServices services = settings.services();
  services.updateDockBadge = [] { AppDelegate::updateDockBadge(); };
  services.initNextSync = [](qint64 seconds) { SyncManager::shared().initNextSync(seconds); };
  services.networkPathIsExpensiveOrConstrained = [] {
    return ReachabilityManager::shared().isExpensiveOrConstrained();
  };
  settings.setServices(services);
  recordLaunchStep(QStringLiteral("settings"));
  // The icon is applied only once the default settings exist, because it reads one of them.
  handleAppIconChange();

  // Called only to create the manager before the sync managers and queued operations below use it.
  MutationManager::shared();
  // The key-value mirror starts only if cloud sync is on at launch.
  if (cloudSyncOn()) {
    settings.observeKeyValueStoreChanges();
    recordLaunchStep(QStringLiteral("keyValueMirror"));
  }
  installSourceDownloads();
  SyncManager& syncManager = SyncManager::shared();
  syncManager.setNewArticleNotificationStep(
      [](const QDateTime& previousUpdate) -> std::shared_ptr<Operation> {
        return std::make_shared<UserNotificationOperation>(previousUpdate);
      });
  recordLaunchStep(QStringLiteral("managers"));
  // The system data check is queued before the main window exists.
  syncManager.syncQueue().addOperation(std::make_shared<MutationSystemDataCheckOperation>());
  recordLaunchStep(QStringLiteral("systemDataCheck"));

  // Makes this delegate receive didActivate for notification clicks.
  UserNotificationCenter::defaultCenter().setDelegate(this);
  if (cloudSyncOn()) registerForRemoteNotifications();
  // Sync switched on later, in the settings or the welcome window, listens from then on.
  standardDefaults().addObserver(QStringLiteral("defaultUseCloudKit"), [this](const QString&) {
    // Registration runs on the main queue. The isRegisteredForRemoteNotifications check prevents a
    // second registration, and switching sync off does not unregister here.
    MainQueue::async([this] {
      if (cloudSyncOn() && !CloudContainer::defaultContainer().isRegisteredForRemoteNotifications())
        registerForRemoteNotifications();
    });
  });
  // Values 1 and 2 install the tray item. setDockBadge shows the icon alone for 1 and the icon
  // with the count for 2.
  const qint64 reactivation = standardDefaults().integerForKey(QStringLiteral("defaultAppReactivation"));
  if (reactivation == 1 || reactivation == 2) installStatusItem();

  // The window is made last, because finishLaunching returns early when there is no window.
  ensureMainWindow();
  recordLaunchStep(QStringLiteral("window"));
  finishLaunching();
}

void AppDelegate::finishLaunching() {
  // Only Shift alone counts, not Shift with other modifiers. The flag makes startupRefresh resync
  // everything.
  if (QGuiApplication::queryKeyboardModifiers() == Qt::ShiftModifier)
    AppKitCommon::launchedWithShiftKey = true;
  // Without a window there is no recount, no held feed address and no welcome.
  if (!mainWindowController_ || !mainWindowController_->window()) return;

  // The recount goes on the service queue after 2000 ms. Its completion calls startupRefresh(2.0),
  // so a refresh starts at least about four seconds after launch.
  scheduleOnMain(kRecountDelayMilliseconds, [this] {
    auto recount = std::make_shared<MutationUpdateAllCounts>();
    recount->setCompletionBlock([this] {
      recordLaunchStep(QStringLiteral("recount"));
      startupRefresh(2.0);
    });
    SyncManager::shared().serviceQueue().addOperation(recount);
  });
  if (unhandledFeedUrl_) {
    // The address is checked again inside the block and reset before addFeed, so it is added once
    // even if this runs twice.
    MainQueue::async([this] {
      if (!unhandledFeedUrl_ || !mainWindowController_) return;
      const QString address = *unhandledFeedUrl_;
      unhandledFeedUrl_.reset();
      mainWindowController_->addFeed(address);
    });
  }
  showWelcomeIfNoFeeds();
}

void AppDelegate::startupRefresh(double delaySeconds) {
  // Seconds become whole milliseconds, truncated: 2.0 gives 2000.
  const qint64 delay = qint64(delaySeconds * 1000);
  Settings& settings = Settings::shared();
  // Shift at launch with cloud sync on schedules only the full resync; no refresh runs and What's
  // New is not shown.
  if (AppKitCommon::launchedWithShiftKey && settings.defaultUseCloudKit()) {
    MainQueue::async([this, delay] {
      scheduleOnMain(delay, [this] {
        recordLaunchStep(QStringLiteral("resync"));
        if (cloudActions_.resyncAll) cloudActions_.resyncAll();
      });
    });
    return;
  }
  // With refresh on start, the sync and the What's New check run together after the delay.
  if (settings.defaultRefreshOnStart()) {
    MainQueue::async([this, delay] {
      recordLaunchStep(QStringLiteral("refreshScheduled"));
      scheduleOnMain(delay, [this] {
        recordLaunchStep(QStringLiteral("refresh"));
        SyncManager::shared().sync();
        if (WhatsNewController::isWhatsNewDue()) WhatsNewController::showWhatsNewIfDue();
      });
    });
    return;
  }
  // Otherwise the next sync is set for the refresh interval, in minutes, converted to seconds; 30
  // gives 1800. A quick sync runs now if cloud sync is on and no sync is running.
  SyncManager& syncManager = SyncManager::shared();
  syncManager.initNextSync(settings.defaultRefreshInterval() * 60);
  recordLaunchStep(QStringLiteral("nextRefreshScheduled"));
  if (settings.defaultUseCloudKit() && !syncManager.syncing() && cloudActions_.performQuickSync)
    cloudActions_.performQuickSync();
  MainQueue::async([this] { scheduleOnMain(2000, [] { WhatsNewController::showWhatsNewIfDue(); }); });
}

// Counts Channel rows whose system attribute is nil or not 1. Any count of 1 or more means true; a
// count of 0 or -1 means false.
bool AppDelegate::storeHasFeeds() {
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  if (!context) return false;
  FetchRequest request(Channel::entity());
  request.predicate = Predicate::fromFormat(QStringLiteral("system == nil OR system != 1"));
  return context->count(request) > 0;
}

void AppDelegate::showWelcomeIfNoFeeds() {
  // welcomeShown_ is set only when the window actually opens, so a check that finds feeds can be
  // repeated later.
  if (welcomeShown_ || !mainWindowController_) return;
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  FetchRequest request(Channel::entity());
  request.predicate = Predicate::fromFormat(QStringLiteral("system == nil OR system != 1"));
  // Feeds, or a store that cannot answer (-1): no welcome.
  if (!context || context->count(request) != 0) return;
  welcomeShown_ = true;
  recordLaunchStep(QStringLiteral("welcome"));
  // The window is a child of the main window and deletes itself on close, which leaves
  // welcomeWindow_ null.
  welcomeWindow_ = new WelcomeWindow(mainWindowController_->window());
  welcomeWindow_->setAttribute(Qt::WA_DeleteOnClose);
  welcomeWindow_->setWindowModality(Qt::ApplicationModal);
  welcomeWindow_->show();
  welcomeWindow_->center();
}

WelcomeWindow* AppDelegate::welcomeWindow() const {
  return welcomeWindow_;
}

void AppDelegate::showCrashWindow() {
  // Each call makes a new dialog, and the controller is its child, so closing the dialog frees
  // both.
  auto* window = new QDialog(mainWindowController_ ? mainWindowController_->window() : nullptr);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Tidewell"));
  window->setObjectName(QStringLiteral("crashWindow"));
  auto* controller = new CrashViewController(DiagnosticsClient::shared(), window);
  // Closing the dialog deletes it because of WA_DeleteOnClose; the main window is then brought
  // forward.
  controller->setCloseHandler([this, window] {
    window->close();
    bringMainWindowToFront();
  });
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
}

// ---------------------------------------------------- activation and quitting

void AppDelegate::applicationDidBecomeActive() {
  // With cloud sync off, or while a restore runs, activation does nothing.
  if (!cloudSyncOn()) return;
  SyncManager& syncManager = SyncManager::shared();
  if (syncManager.restoreInProgress()) return;
  if (cloudActions_.checkCloudAccountStatus)
    cloudActions_.checkCloudAccountStatus(!MutationManager::shared().zonesChecked());
  if (syncManager.syncing() || syncManager.restoring()) return;
  const qint64 interval = Settings::shared().defaultRefreshInterval();
  // The refresh interval is in minutes. An interval of zero or less makes every activation run a
  // quick sync.
  if (interval <= 0) {
    if (cloudActions_.performQuickSync) cloudActions_.performQuickSync();
    return;
  }
  const double now = double(clock_->nowMilliseconds()) / 1000.0;
  const std::optional<QDateTime> lastSync = Settings::shared().defaultLastSyncDate();
  // A missing last sync becomes a time far in the past, so the due value is hugely negative and no
  // quick sync runs.
  const double last = lastSync ? double(lastSync->toMSecsSinceEpoch()) / 1000.0 : -1e12;
  // Example: interval 30 and last sync 100 s ago give due = 1800 − 100 = 1700 > 8, and the sync is
  // older than 8 s, so a quick sync runs. A sync 5 s ago fails the second test.
  const double due = last + double(interval) * 60.0 - now;
  if (due > kQuickSyncMarginSeconds && last + kQuickSyncMarginSeconds < now && mainWindowController_ &&
      cloudActions_.performQuickSync)
    cloudActions_.performQuickSync();
}

void AppDelegate::applicationDidResignActive() {
  // quitting_ is set in applicationShouldTerminate, so no post is scheduled once quitting has
  // begun.
  if (quitting_) return;
  scheduleOnMain(kHideCheckDelayMilliseconds, [this] {
    QMainWindow* window = mainWindowController_ ? mainWindowController_->window() : nullptr;
    // Skipped when, four seconds later, the window is visible, not minimized and active again. A
    // hidden, minimized or inactive window leads to the post.
    if (window && window->isVisible() && !window->isMinimized() && window->isActiveWindow()) return;
    if (!cloudSyncOn()) return;
    if (!SyncManager::shared().syncing() && cloudActions_.performQuickPost) cloudActions_.performQuickPost();
  });
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
  SyncManager& syncManager = SyncManager::shared();
  // The checks run in this order: the cancel-on-quit setting, no network, and an empty sync queue
  // with cloud sync off each end at once.
  if (standardDefaults().boolForKey(QStringLiteral("cancelSyncWhenQuitting"))) return TerminateReply::Now;
  const bool connected = isConnected_ ? isConnected_() : ReachabilityManager::shared().isConnected();
  if (!connected) return TerminateReply::Now;
  if (syncManager.syncQueue().operationCount() == 0 && !cloudSyncOn()) return TerminateReply::Now;
  // A second request during quitting answers Later again without starting another continuation.
  if (quitting_) return TerminateReply::Later;
  quitting_ = true;
  // Background mode is set and the next sync is cancelled before the continuation starts, so no
  // new sync begins while the queues drain.
  syncManager.setBackgroundModus(true);
  syncManager.cancelNextSync();
  startQuitContinuation();
  return TerminateReply::Later;
}

void AppDelegate::startQuitContinuation() {
  // Unsent changes keep their sync state in the store whichever way this ends,
  // so giving up after the bound loses nothing: the next run sends them.
  scheduleOnMain(kQuitWaitMilliseconds, [this] {
    if (terminateReplied_) return;
    log(QStringLiteral("Quitting without waiting longer for queued sync work"));
    quitForced_ = true;
    SyncManager& syncManager = SyncManager::shared();
    // Cancels all five queues, where the worker cancels only three.
    for (OperationQueue* queue :
         {&syncManager.syncQueue(), &syncManager.serviceQueue(), &syncManager.tokenQueue(),
          &syncManager.cleanQueue(), &syncManager.indexQueue()})
      queue->cancelAllOperations();
    replyToApplicationShouldTerminate();
  });
  // Decided on the main thread before the worker starts: the quick post runs only if cloud sync is
  // on and the sync queue is empty at this moment.
  const bool uploadFirst = cloudSyncOn() && SyncManager::shared().syncQueue().operationCount() == 0;
  std::function<void()> quickPost = uploadFirst ? cloudActions_.performQuickPost : std::function<void()>();
  // The thread is detached and uses `this`, which stays valid because the singleton is never
  // deleted.
  std::thread([this, quickPost] {
    SyncManager& syncManager = SyncManager::shared();
    if (syncManager.syncQueue().operationCount() > kCancelWhenQueuedAbove) {
      syncManager.syncQueue().cancelAllOperations();
      syncManager.serviceQueue().cancelAllOperations();
      syncManager.tokenQueue().cancelAllOperations();
    }
    if (quickPost) quickPost();
    syncManager.stopAll();
    // The reply is posted to the main queue so that it runs on the same thread as the timer's
    // reply.
    MainQueue::async([this] { replyToApplicationShouldTerminate(); });
  }).detach();
}

void AppDelegate::replyToApplicationShouldTerminate() {
  // Ensures the terminator runs at most once, whether the worker or the timer answers first.
  if (terminateReplied_) return;
  terminateReplied_ = true;
  if (terminator_) terminator_();
}

void AppDelegate::quit() {
  // The deadline is set only on the first quit: 30000 ms from that moment.
  if (!quitDeadline_)
    quitDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuitBoundMilliseconds);
  // Emitted before the termination check, so panes store what they hold back before the queues are
  // waited on.
  emit willQuit();
  // On Later, the quit continuation sends the reply instead.
  if (applicationShouldTerminate() == TerminateReply::Now) replyToApplicationShouldTerminate();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
  // Example: with no tray the result is always true; with a tray, the close-after-last-window
  // setting decides.
  const bool trayAvailable = trayAvailable_ ? trayAvailable_() : StatusItem::isAvailable();
  return !trayAvailable || Settings::shared().defaultCloseAppAfterClosingAllWindows();
}

void AppDelegate::applicationShouldHandleReopen() {
  // Makes the window if it is missing, then also re-applies the icon and the badge.
  WindowActivation::bringForward(ensureMainWindow());
  handleAppIconChange();
  updateDockBadge();
}

void AppDelegate::bringMainWindowToFront() {
  WindowActivation::bringForward(mainWindowController_ ? mainWindowController_->window() : nullptr);
}

void AppDelegate::continueUserActivity(const QVariantMap& userInfo) {
  // A window that is missing is made only inside the timer block.
  const bool noWindows = !mainWindowController_;
  // The window about to be made shows the activity's source, not the one stored at the last quit.
  if (noWindows)
    for (const char* key :
         {"defaultLastSelectedRow", "defaultLastSelectedSource", "defaultLastSelectedSourceIsFeed"})
      standardDefaults().removeObjectForKey(QLatin1String(key));
  // With no window the block waits 2000 ms. With a window the delay is 0, but the block still runs
  // on a later turn of the main loop.
  scheduleOnMain(noWindows ? 2000 : 0, [this, userInfo] {
    // Stops if no window can be made.
    if (!ensureMainWindow()) return;
    bringMainWindowToFront();
    mainWindowController_->restoreUserActivityState(userInfo);
  });
}

// ---------------------------------------------------------- URLs and pushes

void AppDelegate::handleArguments(const QStringList& arguments) {
  // Each argument is handled on its own; anything that is neither option goes to handleURLEvent,
  // which may refuse it.
  for (const QString& argument : arguments) {
    // The launcher's menu item "Sync", as the desktop entry declares it.
    if (argument == QLatin1String("--sync"))
      manualSync();
    else if (argument.startsWith(kSearchResultOption))
      // A result picked in the desktop's search, as the search provider hands it over.
      continueUserActivity({{QStringLiteral("kCSSearchableItemActivityIdentifier"),
                             argument.mid(kSearchResultOption.size())}});
    else
      handleURLEvent(argument);
  }
}

void AppDelegate::handleURLEvent(const QString& text) {
  // During a restore, every address is dropped without a log entry.
  if (SyncManager::shared().restoring()) return;
  const IncomingUrl incoming = IncomingUrl::classify(text);
  switch (incoming.kind) {
    case IncomingUrl::Kind::Invalid:
      StorageCommon::log(QStringLiteral("An address handed to Tidewell was refused: ") + incoming.refusal);
      return;
    case IncomingUrl::Kind::WidgetItem:
      if (ensureMainWindow()) {
        bringMainWindowToFront();
        mainWindowController_->openItem(incoming.value);
      }
      return;
    case IncomingUrl::Kind::WidgetContainer:
      // A value that starts with 'x' is exported; any other value updates the default container.
      if (incoming.value.startsWith(QLatin1Char('x'))) {
        if (cloudActions_.exportWidgetContainer) cloudActions_.exportWidgetContainer(incoming.value);
      } else if (cloudActions_.updateDefaultWidgetContainer) {
        cloudActions_.updateDefaultWidgetContainer();
      }
      return;
    case IncomingUrl::Kind::ReadLaterCallback:
      // The service is held by a QPointer, which becomes null once the service is destroyed, and
      // the log line is written instead. The slot is called by name.
      if (activeIntegrationService_) {
        QMetaObject::invokeMethod(activeIntegrationService_, "redirectWithUrl", Q_ARG(QUrl, incoming.url));
      } else {
        StorageCommon::log(QStringLiteral("A read-later login answer arrived while no login was under way"));
      }
      return;
    case IncomingUrl::Kind::FeedAddress:
      openFeedAddress(incoming.value);
      return;
  }
}

void AppDelegate::openFeedAddress(const QString& address) {
  // Only one address is held; a later one replaces the earlier one before the window exists.
  if (!mainWindowController_ || !mainWindowController_->window()) {
    unhandledFeedUrl_ = address;
    log(QStringLiteral("Feed address held until the main window exists"));
    return;
  }
  bringMainWindowToFront();
  mainWindowController_->addFeed(address);
}

void AppDelegate::handleRemoteNotification(const QVariantMap& userInfo) {
  if (!cloudSyncOn()) return;
  SyncManager& syncManager = SyncManager::shared();
  if (syncManager.restoring()) return;
  const std::optional<CloudQueryNotification> notification =
      CloudQueryNotification::fromRemoteNotification(userInfo);
  // Pushes that cannot be parsed, or that have no subscription ID, are dropped.
  if (!notification || notification->subscriptionID.isEmpty()) return;
  const QString& subscription = notification->subscriptionID;
  const bool articlePush = subscription == QLatin1String("itemSubscription");
  // During a sync or a restore, every push is dropped; only non-article pushes are logged.
  if (syncManager.syncing()) {
    if (!articlePush) log(QStringLiteral("Sync update notification ignored due to an active sync session"));
    return;
  }
  if (syncManager.restoreInProgress()) {
    if (!articlePush)
      log(QStringLiteral("Sync update notification ignored due to an active restore process"));
    return;
  }
  const QString recordName = notification->recordID.recordName();
  const QVariantMap& fields = notification->recordFields;
  if (subscription == QLatin1String("systemSubscription")) {
    // Zone-level pushes start their download after 2000 ms.
    scheduleOnMain(kPushFollowUpDelayMilliseconds, [this] {
      if (cloudActions_.runZonesDownload) cloudActions_.runZonesDownload();
    });
  } else if (subscription == QLatin1String("channelSubscription") ||
             subscription == QLatin1String("channelUpdateSubscription")) {
    scheduleOnMain(kPushFollowUpDelayMilliseconds, [this] {
      if (cloudActions_.runChannelZoneDownload) cloudActions_.runChannelZoneDownload();
    });
  } else if (articlePush) {
    // An article push is read only when it has a record name and a "modified" field that converts
    // to double.
    if (recordName.isEmpty() || !fields.value(QStringLiteral("modified")).canConvert<double>()) return;
    if (cloudActions_.readArticleRecord)
      cloudActions_.readArticleRecord(recordName, notification->recordID.zoneID().zoneName());
  } else if (subscription == QLatin1String("categorySubscription")) {
    if (recordName.isEmpty()) return;
    // A deletion removes the group. Otherwise an update needs a string title and a position, or
    // the push is dropped.
    if (notification->queryNotificationReason == CloudQueryNotification::RecordDeleted) {
      if (cloudActions_.deleteGroup) cloudActions_.deleteGroup(recordName);
      return;
    }
    const QVariant title = fields.value(QStringLiteral("title"));
    const QVariant position = fields.value(QStringLiteral("position"));
    if (title.typeId() != QMetaType::QString || !position.isValid() || !cloudActions_.updateGroup) return;
    cloudActions_.updateGroup(recordName, title.toString(), position.toLongLong(), [this] {
      // The outline refresh is put on the main queue, whatever thread the completion runs on.
      MainQueue::async([this] {
        if (mainWindowController_) mainWindowController_->refreshOutline();
      });
    });
  }
}

bool AppDelegate::registerForRemoteNotifications() {
  CloudContainer& container = CloudContainer::defaultContainer();
  // Pushes are files other processes leave in the container: only this user's may.
  if (!Paths::isPrivateFolder(container.folder())) {
    log(QStringLiteral("didFailToRegisterForRemoteNotificationsWithError %1")
            .arg(QStringLiteral("The cloud folder is open to other users")));
    return false;
  }
  container.registerForRemoteNotifications(
      TargetQueue::main(), [this](const QVariantMap& userInfo) { handleRemoteNotification(userInfo); });
  // The flag is set only after a successful registration, so unregister does nothing after a
  // refusal.
  listeningForPushes_ = true;
  return true;
}

void AppDelegate::unregisterForRemoteNotifications() {
  // exchange clears the flag and returns its old value, so a second call, or a call with no
  // registration, returns early.
  if (!std::exchange(listeningForPushes_, false)) return;
  CloudContainer::defaultContainer().unregisterForRemoteNotifications();
}

// ------------------------------------------------------ tray, icon and badge

void AppDelegate::installStatusItem() {
  // Replaces any existing item and menu. The item starts with the inactive icon until
  // updateDockBadge sets the right one.
  status_ = std::make_unique<StatusItem>();
  status_->setIcon(AppIcons::named(QStringLiteral("StatusBar Icon Inactive")));
  statusMenu_ = std::make_unique<QMenu>();
  statusMenu_->addAction(QStringLiteral("Sync"), [this] { manualSync(); });
  statusMenu_->addSeparator();
  statusMenu_->addAction(QStringLiteral("Quit Tidewell"), [this] { quit(); });
  status_->setMenu(statusMenu_.get());
  // Clicking the item brings the window forward, making it if it is missing.
  status_->setClickHandler([this] { activateWindow(); });
  status_->show();
  updateDockBadge();
}

void AppDelegate::removeStatusItem() {
  // The item is destroyed before the menu whose pointer it holds.
  status_.reset();
  statusMenu_.reset();
}

void AppDelegate::activateWindow() {
  WindowActivation::bringForward(ensureMainWindow());
  handleAppIconChange();
  updateDockBadge();
}

void AppDelegate::handleAppIconChange() {
  // The stored integer is passed as it is to AppIcons::applicationIcon.
  const qint64 choice = standardDefaults().integerForKey(QStringLiteral("defaultDockApplicationIcon"));
  QGuiApplication::setWindowIcon(AppIcons::applicationIcon(choice));
}

QMenu* AppDelegate::applicationDockMenu() {
  // Made once on first request and reused afterwards.
  if (!dockMenu_) {
    dockMenu_ = std::make_unique<QMenu>();
    dockMenu_->addAction(QStringLiteral("Sync"), [this] { manualSync(); });
  }
  return dockMenu_.get();
}

void AppDelegate::manualSync() {
  // Does nothing while there is no main window.
  if (mainWindowController_) mainWindowController_->manualSync();
}

void AppDelegate::updateDockBadge() {
  // Badge type 0 shows no count, 2 shows unread items, and any other value shows the latest news
  // count.
  const qint64 type = Settings::shared().defaultDockBadgeType();
  const qint64 count = type == 0   ? 0
                       : type == 2 ? StorageCommon::unreadItemsCount()
                                   : StorageCommon::latestNewsCount();
  // The counts are read on the calling thread; only the drawing is posted to the main queue.
  MainQueue::async([count] { AppDelegate::shared().setDockBadge(count); });
}

void AppDelegate::setDockBadge(qint64 count) {
  DockBadge().setBadgeCount(count);
  if (!status_) return;
  // A count of zero shows the inactive tray icon with no title.
  if (count == 0) {
    status_->setIcon(AppIcons::named(QStringLiteral("StatusBar Icon Inactive")));
    status_->setTitle(QString());
    return;
  }
  status_->setIcon(AppIcons::named(QStringLiteral("StatusBar Icon")));
  const bool iconOnly = standardDefaults().integerForKey(QStringLiteral("defaultAppReactivation")) == 1;
  // Example: a count of 1234 with reactivation 2 gives the title " " followed by 1234 formatted in
  // the current locale, with its digit grouping.
  status_->setTitle(iconOnly ? QString() : QStringLiteral(" ") + QLocale().toString(count));
}

void AppDelegate::didActivate(const UserNotification& notification) {
  if (!ensureMainWindow()) return;
  bringMainWindowToFront();
  // The identifier is parsed strictly. Only a valid URL with a scheme restores a state; otherwise
  // the window is only brought forward.
  const QUrl url(notification.identifier, QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty())
    mainWindowController_->restoreUserActivityState({{QStringLiteral("url"), url.toString()}});
}

// ------------------------------------------------------------ menu commands

void AppDelegate::presentSheet(QPointer<QWidget>& field, const WindowFactory& factory, bool reload) {
  // With no main window nothing opens, and the factory is not called.
  QMainWindow* mainWindow = mainWindowController_ ? mainWindowController_->window() : nullptr;
  if (!mainWindow) return;
  // The sheet is made once and reused while it lives; the QPointer is cleared when it is
  // destroyed.
  if (!field && factory) field = factory(mainWindow);
  if (!field) return;
  // The slot is called by name on every opening when reload is true.
  if (reload) QMetaObject::invokeMethod(field, "loadSubscriptions");
  if (auto* dialog = qobject_cast<QDialog*>(field.data())) {
    dialog->setWindowModality(Qt::WindowModal);
    // open() shows the dialog window-modal without blocking the caller.
    dialog->open();
  } else {
    field->show();
  }
}

void AppDelegate::showSettings(QWidget* sender) {
  // Made once, with the main window as parent when there is one.
  if (!preferencesController_ && settingsWindowFactory_)
    preferencesController_ =
        settingsWindowFactory_(mainWindowController_ ? mainWindowController_->window() : nullptr);
  if (!preferencesController_) return;
  WindowActivation::bringForward(preferencesController_);
  QMainWindow* mainWindow = mainWindowController_ ? mainWindowController_->window() : nullptr;
  // Only a command sent from the main window switches the settings window to a fixed tab.
  if (sender && sender == mainWindow) {
    if (auto* tabs = preferencesController_->findChild<QTabWidget*>()) tabs->setCurrentIndex(4);
  }
}

void AppDelegate::showWhatsNew() {
  // Made once, with no parent; each call shows it application-modal again.
  if (!whatsNewController_) whatsNewController_ = new WhatsNewController(nullptr);
  whatsNewController_->setWindowModality(Qt::ApplicationModal);
  whatsNewController_->show();
  whatsNewController_->raise();
}

void AppDelegate::openAbout() {
  // Made once and brought forward on every call.
  if (!aboutWindowController_) aboutWindowController_ = new RetailAboutController(nullptr);
  WindowActivation::bringForward(aboutWindowController_);
}

void AppDelegate::folderManager() {
  presentSheet(folderManagerController_, folderManagerFactory_, false);
}
void AppDelegate::feedManager() {
  presentSheet(feedManagerController_, feedManagerFactory_, true);
}

void AppDelegate::openInBrowser(const QString& path) {
  const QUrl address(kWebsite + path);
  // If the URL opens, no alert is shown.
  if (Workspace::openUrl(address)) return;
  // Without a browser the command would do nothing at all; the user learns why
  // and where the page is.
  QMainWindow* window = mainWindowController_ ? mainWindowController_->window() : nullptr;
  auto* alert = new QMessageBox(window);
  alert->setObjectName(QStringLiteral("noBrowserAlert"));
  // The alert deletes itself when closed. Its selectable text lets the user copy the address.
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setIcon(QMessageBox::Warning);
  alert->setWindowTitle(QStringLiteral("Tidewell"));
  alert->setText(QStringLiteral("The page cannot be opened"));
  alert->setInformativeText(
      QStringLiteral("No web browser could open it. Its address is %1").arg(address.toString()));
  alert->setTextInteractionFlags(Qt::TextSelectableByMouse);
  alert->open();
}
void AppDelegate::openHelpPage() {
  openInBrowser(kHelpPage);
}
// Fragments select a section of the help page.
void AppDelegate::openShortcutsPage() {
  openInBrowser(kHelpPage + QStringLiteral("#shortcuts"));
}
void AppDelegate::openDefaultAppPage() {
  openInBrowser(kHelpPage + QStringLiteral("#defaultApp"));
}
void AppDelegate::openSupportPage() {
  openInBrowser(QStringLiteral("/support/tidewell/contact.html"));
}
void AppDelegate::openNewsPage() {
  openInBrowser(QStringLiteral("/blog.html"));
}
void AppDelegate::openWebsite() {
  openInBrowser(QStringLiteral("/"));
}
void AppDelegate::openPrivacy() {
  openInBrowser(QStringLiteral("/privacy.html"));
}
void AppDelegate::openBackupHelp() {
  openInBrowser(QStringLiteral("/support/tidewell/backup.html"));
}
void AppDelegate::openTwitter() {
  // Unlike openInBrowser, a failure to open here shows no alert.
  Workspace::openUrl(QUrl(kMastodonAccount));
}

}  // namespace tidewell
