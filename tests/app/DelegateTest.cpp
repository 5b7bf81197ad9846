/*
 * Drives the shared AppDelegate against the one launched program and checks how each entry point
 * reaches the recording main window, the log and the recorded cloud actions. Those entry points
 * are incoming addresses, push payloads, becoming active or inactive, the tray menu, sheet
 * factories and quitting. The shell's cloud actions only append a name to a call list, and most
 * tests compare that list. SetUp empties it and switches cloud sync on; TearDown switches sync off
 * and clears the syncing flag, so every test starts from the same baseline. Delays are stepped on
 * the shell's manual clock: one millisecond short, a short idle wait, then the last millisecond.
 */
#include "app/AppDelegate.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudQueryNotification.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/StatusItem.h"
#include "platform/runtime/Operation.h"
#include "refresh/SyncManager.h"
#include "refresh/SyncManagerDelegate.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "tests/app/LaunchedShell.h"
#include "tests/support/Wait.h"

#include <QDialog>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tidewell::test {
namespace {

// Returns the whole current log as UTF-8 text. If there is no log URL or the file cannot be opened
// it returns an empty string, so a contains() check then fails rather than crashing.
QString todaysLog() {
  const std::optional<QUrl> url = StorageCommon::logFileURL();
  if (!url) return {};
  QFile file(url->toLocalFile());
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Builds the dictionary a remote notification arrives as, from a query notification whose record
// lives in the named zone. The reason defaults to an updated record, so only deletions need to
// pass it.
QVariantMap push(const QString& subscription, const QString& recordName, const QString& zone,
                 const QVariantMap& fields,
                 CloudQueryNotification::Reason reason = CloudQueryNotification::RecordUpdated) {
  CloudQueryNotification notification;
  notification.subscriptionID = subscription;
  notification.recordID = CloudRecordID(recordName, CloudRecordZoneID(zone));
  notification.recordFields = fields;
  notification.queryNotificationReason = reason;
  return notification.toRemoteNotification();
}

// A manage-feeds sheet as the subscription sheets will make it.
class FeedSheet : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  // Counts openings. Q_INVOKABLE makes loadSubscriptions callable by name through the meta-object
  // system, so the delegate can reach it without knowing this class.
  int loads = 0;
  Q_INVOKABLE void loadSubscriptions() { ++loads; }
};

class DelegateTest : public ::testing::Test {
 protected:
  // The first call to instance() launches the program; later calls reuse it. Each test then starts
  // with no recorded cloud calls and cloud sync on, since with it off most delegate paths record
  // nothing.
  void SetUp() override {
    shell_ = &LaunchedShell::instance();
    shell_->cloud.calls.clear();
    Settings::shared().setDefaultUseCloudKit(true);
  }
  // Undoes what tests may leave behind, so a sync flag set on purpose cannot make a later test's
  // pushes be ignored.
  void TearDown() override {
    Settings::shared().setDefaultUseCloudKit(false);
    SyncManager::shared().setSyncing(false);
  }
  AppDelegate& delegate() { return AppDelegate::shared(); }
  QStringList calls() const { return shell_->cloud.calls; }

  // Points at the process-wide shell, which is never destroyed; this fixture does not own it.
  LaunchedShell* shell_ = nullptr;
};

TEST_F(DelegateTest, AddressesReachTheMainWindowAndRefusedOnesOnlyTheLog) {
  TestMainWindow& host = *shell_->host;
  const qsizetype feedsBefore = host.feedAddresses.size();
  // Four cases: a feed address that is passed on, a widget item whose object URI is opened, a file
  // address refused as not web, and a 70000-character address refused for passing the 64 KB limit.
  delegate().handleArguments({QStringLiteral("feed-tidewell://https://127.0.0.1:9/feed.xml"),
                              QStringLiteral("widget-item-tidewell://data?item=x-coredata://5A1C/Item/p7"),
                              QStringLiteral("file:///etc/passwd"),
                              QStringLiteral("https://example.com/") + QString(70000, QLatin1Char('a'))});
  // Exactly one address is added, so both refused ones were dropped and only logged.
  ASSERT_EQ(host.feedAddresses.size(), feedsBefore + 1);
  EXPECT_EQ(host.feedAddresses.last(), QStringLiteral("feed-tidewell://https://127.0.0.1:9/feed.xml"));
  EXPECT_EQ(host.openedItems.value(host.openedItems.size() - 1), QStringLiteral("x-coredata://5A1C/Item/p7"));
  EXPECT_TRUE(
      todaysLog().contains(QStringLiteral("An address handed to Tidewell was refused: longer than 64 KB")));
  EXPECT_TRUE(todaysLog().contains(QStringLiteral("refused: not an http or https address")));

  // A result picked in the desktop's search, as the search provider starts the program.
  const qsizetype activities = host.restoredActivities.size();
  // The search result is restored as an activity carrying the identifier; advance(0) fires it on
  // the manual clock.
  delegate().handleArguments({QStringLiteral("--search-result=3f2a9c")});
  shell_->clock.advance(0);
  ASSERT_TRUE(waitUntil([&] { return host.restoredActivities.size() == activities + 1; }));
  EXPECT_EQ(host.restoredActivities.last().value(QStringLiteral("kCSSearchableItemActivityIdentifier")),
            QStringLiteral("3f2a9c"));

  // An empty container value updates the default widget container, while a non-empty one is
  // exported by its URI, giving exactly these two calls in order.
  delegate().handleURLEvent(QStringLiteral("widget-container-tidewell://data?container="));
  delegate().handleURLEvent(
      QStringLiteral("widget-container-tidewell://data?container=x-coredata://5A1C/Channel/p2"));
  EXPECT_EQ(calls(), QStringList({"defaultWidget", "exportWidget x-coredata://5A1C/Channel/p2"}));

  // While the sync manager restores, an incoming address is ignored, so the feed count stays at
  // one added.
  SyncManager::shared().setRestoring(true);
  delegate().handleURLEvent(QStringLiteral("https://example.com/while-restoring"));
  SyncManager::shared().setRestoring(false);
  EXPECT_EQ(host.feedAddresses.size(), feedsBefore + 1);
}

TEST_F(DelegateTest, ArticlePushesAreOnlyAHintToReadTheRecord) {
  // An item push only triggers a fresh read of the record by its name and zone; the payload's
  // values are not applied. A push with no modified field triggers nothing, hence one call.
  const QVariantMap fields{{"modified", 7.0e8}, {"read", 7.0e8}, {"starred", 7.0e8}};
  delegate().handleRemoteNotification(push("itemSubscription", "item-guid", "feed-guid", fields));
  delegate().handleRemoteNotification(
      push("itemSubscription", "no-modified", "feed-guid", {{"read", 7.0e8}}));
  EXPECT_EQ(calls(), QStringList({"readArticle item-guid feed-guid"}));
}

TEST_F(DelegateTest, FolderPushesUpdateOrDeleteAndRefreshTheSidebar) {
  const int refreshes = shell_->host->outlineRefreshes;
  // A folder update needs both title and position, so the one without position records nothing. A
  // deletion deletes by record name, and the changes refresh the sidebar exactly once.
  delegate().handleRemoteNotification(
      push("categorySubscription", "folder", "Category Zone", {{"title", "News"}, {"position", 3}}));
  delegate().handleRemoteNotification(
      push("categorySubscription", "folder", "Category Zone", {{"title", "No position"}}));
  delegate().handleRemoteNotification(
      push("categorySubscription", "gone", "Category Zone", {}, CloudQueryNotification::RecordDeleted));
  EXPECT_EQ(calls(), QStringList({"updateGroup folder News 3", "deleteGroup gone"}));
  EXPECT_TRUE(waitUntil([&] { return shell_->host->outlineRefreshes == refreshes + 1; }));
}

TEST_F(DelegateTest, ZonePushesRunTwoSecondsLaterAndNothingRunsWhileSyncingOrWithTheCloudOff) {
  // Zone pushes wait 2000 ms on the clock and then run in the order they arrived: zones first,
  // then channelZone.
  delegate().handleRemoteNotification(push("systemSubscription", "system", "Storage Zone", {}));
  delegate().handleRemoteNotification(push("channelUpdateSubscription", "feed", "Channel Zone", {}));
  shell_->clock.advance(1999);
  // A predicate that never holds makes waitUntil just run the event loop for 30 ms, giving an
  // early timer its chance to fire before the check.
  waitUntil([] { return false; }, 30);
  EXPECT_TRUE(calls().isEmpty());
  shell_->clock.advance(1);
  EXPECT_TRUE(waitUntil([&] { return calls().size() == 2; }));
  EXPECT_EQ(calls(), QStringList({"zones", "channelZone"}));

  shell_->cloud.calls.clear();
  // While a sync runs, both item and folder pushes are dropped and logged; with cloud sync off, a
  // push records nothing at all.
  SyncManager::shared().setSyncing(true);
  delegate().handleRemoteNotification(push("itemSubscription", "item", "feed", {{"modified", 1.0}}));
  delegate().handleRemoteNotification(
      push("categorySubscription", "folder", "Category Zone", {{"title", "T"}, {"position", 1}}));
  SyncManager::shared().setSyncing(false);
  Settings::shared().setDefaultUseCloudKit(false);
  delegate().handleRemoteNotification(push("itemSubscription", "item", "feed", {{"modified", 1.0}}));
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_TRUE(todaysLog().contains(
      QStringLiteral("Sync update notification ignored due to an active sync session")));
}

TEST_F(DelegateTest, BecomingActiveChecksTheAccountAndQuickSyncsOnlyWhenTheNextRefreshIsFarOff) {
  Settings& settings = Settings::shared();
  const QDateTime now = shell_->clock.now();
  struct Case {
    qint64 interval;
    qint64 lastSyncSecondsAgo;
    bool quickSync;
  };
  // With interval 0, a sync 5 s ago still quick-syncs. With interval 30, a sync 60 s ago
  // quick-syncs, but one 5 s ago or 1795 s ago does not.
  for (const Case& each : {Case{0, 5, true}, Case{30, 5, false}, Case{30, 60, true}, Case{30, 1795, false}}) {
    shell_->cloud.calls.clear();
    settings.setDefaultRefreshInterval(each.interval);
    settings.setDefaultLastSyncDate(now.addSecs(-each.lastSyncSecondsAgo));
    delegate().applicationDidBecomeActive();
    // The account check comes first in every case, whether or not a quick sync follows.
    EXPECT_TRUE(calls().value(0).startsWith(QStringLiteral("checkAccount"))) << each.interval;
    EXPECT_EQ(calls().contains(QStringLiteral("quickSync")), each.quickSync)
        << each.interval << " " << each.lastSyncSecondsAgo;
  }
  settings.setDefaultRefreshInterval(0);
  // While a sync runs, becoming active does only the account check, hence exactly one call.
  SyncManager::shared().setSyncing(true);
  shell_->cloud.calls.clear();
  delegate().applicationDidBecomeActive();
  EXPECT_EQ(calls().size(), 1);
}

TEST_F(DelegateTest, TheTrayMenuSyncsAndQuitsAndTheItemShowsTheUnreadCount) {
  // A fixed locale makes the count format predictably: 1234 is shown as 1,234.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  delegate().installStatusItem();
  ASSERT_NE(delegate().statusMenu(), nullptr);
  const QList<QAction*> actions = delegate().statusMenu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Sync"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("Quit Tidewell"));

  // Counts syncStarted reports, showing that the menu's Sync really started a refresh and did not
  // only notify the window. It is unset before it leaves scope.
  struct Started : SyncManagerDelegate {
    std::atomic<int> started{0};
    void syncStarted() override { ++started; }
    void syncEnded(bool) override {}
  } started;
  SyncManager::shared().setDelegate(&started);
  const int syncs = shell_->host->manualSyncs;
  actions[0]->trigger();
  EXPECT_EQ(shell_->host->manualSyncs, syncs + 1);
  EXPECT_TRUE(waitUntil([&] { return started.started > 0; })) << "the refresh started";
  // Waits for that refresh to end so that no later test meets a running sync.
  waitUntil([] { return !SyncManager::shared().syncing(); });
  SyncManager::shared().setDelegate(nullptr);

  // With defaultAppReactivation 2 the tooltip carries the unread count; with 1 it shows the name
  // alone, and a zero count shows the name alone even with 2.
  UserDefaults::standard().setInteger(2, QStringLiteral("defaultAppReactivation"));
  delegate().setDockBadge(1234);
  EXPECT_EQ(delegate().statusItem()->toolTip(), QStringLiteral("Tidewell (1,234)"));
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultAppReactivation"));
  delegate().setDockBadge(1234);
  EXPECT_EQ(delegate().statusItem()->toolTip(), QStringLiteral("Tidewell"));
  UserDefaults::standard().setInteger(2, QStringLiteral("defaultAppReactivation"));
  delegate().setDockBadge(0);
  EXPECT_EQ(delegate().statusItem()->toolTip(), QStringLiteral("Tidewell")) << "no 0 is shown";
  delegate().removeStatusItem();
}

TEST_F(DelegateTest, SheetsOfLaterSubsystemsAreMadeOnceAndTheFeedSheetReloadsOnEveryOpening) {
  int made = 0;
  FeedSheet* sheet = nullptr;
  // The factory runs only on the first opening; the second opening reuses the sheet and calls
  // loadSubscriptions again, so made is 1 and loads is 2. The sheet opens window-modal to the main
  // window.
  delegate().setFeedManagerFactory([&](QWidget* mainWindow) -> QWidget* {
    ++made;
    sheet = new FeedSheet(mainWindow);
    return sheet;
  });
  delegate().feedManager();
  delegate().feedManager();
  EXPECT_EQ(made, 1);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->loads, 2);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  sheet->reject();

  int settingsMade = 0;
  // QPointer turns null if the window is deleted, so the check below catches a window the delegate
  // destroyed.
  QPointer<QWidget> settingsWindow;
  delegate().setSettingsWindowFactory([&](QWidget*) -> QWidget* {
    ++settingsMade;
    auto* window = new QWidget;
    auto* tabs = new QTabWidget(window);
    for (int tab = 0; tab < 6; ++tab) tabs->addTab(new QWidget, QString::number(tab));
    settingsWindow = window;
    return window;
  });
  // With no source the first pane (index 0) is shown. Opening from the main window switches the
  // same window to index 4 and does not build a second one.
  delegate().showSettings();
  ASSERT_TRUE(settingsWindow);
  auto* tabs = settingsWindow->findChild<QTabWidget*>();
  EXPECT_EQ(tabs->currentIndex(), 0);
  delegate().showSettings(shell_->host);
  EXPECT_EQ(tabs->currentIndex(), 4) << "the main window opens the fifth pane";
  EXPECT_EQ(settingsMade, 1);
  settingsWindow->close();
}

TEST_F(DelegateTest, LosingFocusUploadsLocalChangesFourSecondsLaterUnlessTheWindowIsInFront) {
  // Another program's window is in front, whichever window an earlier test raised.
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return !shell_->host->isActiveWindow(); }));
  delegate().applicationDidResignActive();
  // The upload waits exactly 4000 ms: nothing at 3999 ms, quickPost after the last millisecond.
  shell_->clock.advance(3999);
  waitUntil([] { return false; }, 30);
  EXPECT_FALSE(calls().contains(QStringLiteral("quickPost")));
  shell_->clock.advance(1);
  EXPECT_TRUE(waitUntil([&] { return calls().contains(QStringLiteral("quickPost")); }));

  shell_->cloud.calls.clear();
  // With cloud sync off, nothing is uploaded even after the full 4000 ms.
  Settings::shared().setDefaultUseCloudKit(false);
  delegate().applicationDidResignActive();
  shell_->clock.advance(4000);
  waitUntil([] { return false; }, 30);
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(DelegateTest, TheLaunchersSyncActionRefreshesThroughTheMainWindow) {
  const int syncs = shell_->host->manualSyncs;
  // The --sync argument goes through the same manual sync as the tray menu, counted on the main
  // window.
  delegate().handleArguments({QStringLiteral("--sync")});
  EXPECT_EQ(shell_->host->manualSyncs, syncs + 1);
  waitUntil([] { return !SyncManager::shared().syncing(); });
}

TEST_F(DelegateTest, PushesAreHeardOnlyThroughACloudFolderOfThisUserAlone) {
  // Registration succeeds while the cloud folder is open to its owner only. Opening it to others
  // makes registration fail with a logged error. Owner-only permissions are then restored and
  // registration is undone for later tests.
  const QString folder = CloudContainer::defaultContainer().folder();
  EXPECT_TRUE(delegate().registerForRemoteNotifications());
  QFile::setPermissions(folder,
                        QFile::permissions(folder) | QFile::WriteOther | QFile::ReadOther | QFile::ExeOther);
  EXPECT_FALSE(delegate().registerForRemoteNotifications());
  EXPECT_TRUE(todaysLog().contains(QStringLiteral("didFailToRegisterForRemoteNotificationsWithError")));
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  CloudContainer::defaultContainer().unregisterForRemoteNotifications();
}

TEST_F(DelegateTest, SyncSwitchedOnAfterLaunchListensForPushesFromThen) {
  CloudContainer& container = CloudContainer::defaultContainer();
  Settings::shared().setDefaultUseCloudKit(false);
  container.unregisterForRemoteNotifications();
  // Lets any queued reaction to the switched-off setting run before checking the registration
  // state.
  QCoreApplication::processEvents();
  EXPECT_FALSE(container.isRegisteredForRemoteNotifications());
  Settings::shared().setDefaultUseCloudKit(true);
  // Turning sync back on registers again without a relaunch.
  EXPECT_TRUE(waitUntil([&] { return container.isRegisteredForRemoteNotifications(); }));
  container.unregisterForRemoteNotifications();
}

// An operation that hangs until the test lets it go, deaf to cancelling.
class HungOperation : public Operation {
 public:
  // Blocks until release() is called and ignores cancellation. The predicate covers both spurious
  // wakeups and a release that comes before the wait starts.
  void main() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
  }
  // The flag is set under the mutex, so main() cannot check it and then miss the notify.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // True while the queue is running main(), which shows the operation has really started.
  bool started() const { return isExecuting(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// Runs last in this file: quitting puts the sync manager into background mode.
TEST_F(DelegateTest, ClosingTheLastWindowQuitsWhereNoTrayCouldBringTheProgramBack) {
  struct Case {
    bool tray;
    bool closeAppSetting;
    bool quits;
  };
  // Only a tray with the setting off keeps the program running after its last window closes; in
  // the other three cases it quits.
  for (const Case& each : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true},
                           Case{false, true, true}}) {
    SCOPED_TRACE(std::string("tray ") + (each.tray ? "yes" : "no") + ", setting " +
                 (each.closeAppSetting ? "on" : "off"));
    // Replaces tray detection with this case's answer; the empty function below restores the
    // default.
    delegate().setTrayAvailability([each] { return each.tray; });
    Settings::shared().setDefaultCloseAppAfterClosingAllWindows(each.closeAppSetting);
    EXPECT_EQ(delegate().applicationShouldTerminateAfterLastWindowClosed(), each.quits);
  }
  delegate().setTrayAvailability({});
  Settings::shared().setDefaultCloseAppAfterClosingAllWindows(false);
}

TEST_F(DelegateTest, QuittingWithAHungDownloadEndsWithinTheBoundedWait) {
  Settings::shared().setDefaultUseCloudKit(false);
  auto hung = std::make_shared<HungOperation>();
  SyncManager::shared().syncQueue().addOperation(hung);
  ASSERT_TRUE(waitUntil([&] { return hung->started(); }));
  const int terminations = shell_->terminations;

  // A running operation makes quitting wait, so the reply is Later. Termination comes only when
  // kQuitWaitMilliseconds have passed on the clock, not one millisecond earlier.
  EXPECT_EQ(delegate().applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
  waitUntil([] { return false; }, 50);
  shell_->clock.advance(AppDelegate::kQuitWaitMilliseconds - 1);
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(shell_->terminations, terminations);
  shell_->clock.advance(1);
  EXPECT_TRUE(waitUntil([&] { return shell_->terminations == terminations + 1; }));
  // The timeout ends the program as a forced quit and leaves the sync manager in background mode.
  EXPECT_TRUE(delegate().quitForced());
  EXPECT_TRUE(SyncManager::shared().backgroundModus());

  // Releasing the operation lets the queue drain; the deferred reply that follows must not call
  // the terminator a second time.
  hung->release();
  waitUntil([] { return SyncManager::shared().syncQueue().operationCount() == 0; });
  // The continuation's own reply after the queues drained does not quit twice.
  waitUntil([] { return false; }, 100);
  EXPECT_EQ(shell_->terminations, terminations + 1);
  // Turns background mode off again so tests run after this one start in normal mode.
  SyncManager::shared().setBackgroundModus(false);
}

}  // namespace
}  // namespace tidewell::test

#include "DelegateTest.moc"
