/*
 * Checks what the one launch in LaunchedShell recorded: the order of launch steps and the clock
 * times of the recount and first refresh. It also checks the held feed address, the crash report
 * and welcome windows, the What's New build, and the usage-event opt-out. Most tests only read
 * fields captured during launch, so they hold whatever order tests run in. The welcome test
 * imports starter feeds and deletes them again so no later refresh reaches them.
 */
#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/WelcomeViewController.h"
#include "app/WelcomeWindow.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/AppKitCommon.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "tests/app/LaunchedShell.h"
#include "tests/support/Wait.h"
#include "ui_WelcomeViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

TEST(LaunchTest, StartsInTheDesignsOrderWithTheRecountAndTheFirstRefreshOnTheClock) {
  const LaunchedShell& shell = LaunchedShell::instance();
  // inOrder allows other steps between the listed ones, so only their relative order is checked.
  EXPECT_TRUE(inOrder(shell.stepsAfterLaunch,
                      {"store", "diagnostics", "settings", "managers", "systemDataCheck", "window"}))
      << shell.stepsAfterLaunch.join(u',').toStdString();
  // Snapshots taken by the shell at 1999 ms and after 2000 ms show that the recount runs exactly
  // 2000 ms after launch. The refresh follows 2000 ms after the recount.
  EXPECT_FALSE(shell.stepsOneMillisecondBeforeRecount.contains(QStringLiteral("recount")));
  EXPECT_TRUE(inOrder(shell.stepsAfterRecount, {"window", "recount", "refreshScheduled"}));
  EXPECT_FALSE(shell.stepsOneMillisecondBeforeRefresh.contains(QStringLiteral("refresh")));
  EXPECT_TRUE(inOrder(shell.stepsAfterRefresh, {"recount", "refreshScheduled", "refresh"}));
  ASSERT_NE(shell.host, nullptr);
  EXPECT_EQ(shell.host->objectName(), QStringLiteral("mainWindow"));
}

TEST(LaunchTest, TheUsersNoToUsageEventsHoldsFromLaunchOnAndFollowsItsChanges) {
  const LaunchedShell& shell = LaunchedShell::instance();
  // Events were disabled before launch, so even the event tracked right after launch was not
  // recorded.
  EXPECT_TRUE(shell.eventsAfterLaunch.isEmpty());
  DiagnosticsClient& diagnostics = DiagnosticsClient::shared();
  // Only the event tracked while events were allowed is recorded; switching back to disabled stops
  // recording immediately.
  UserDefaults::standard().setBool(false, QStringLiteral("defaultDisableAnalytics"));
  diagnostics.trackEvent(QStringLiteral("openAbout(_:)"));
  UserDefaults::standard().setBool(true, QStringLiteral("defaultDisableAnalytics"));
  diagnostics.trackEvent(QStringLiteral("openWhatsNew(_:)"));
  EXPECT_EQ(diagnostics.recordedEvents(), QStringList({"openAbout(_:)"}));
}

TEST(LaunchTest, TheStartUpRefreshResyncsAfterShiftOrOnlySchedulesTheNextRefresh) {
  LaunchedShell& shell = LaunchedShell::instance();
  AppDelegate& delegate = AppDelegate::shared();
  Settings& settings = Settings::shared();
  settings.setDefaultUseCloudKit(true);
  // With Shift held at launch and cloud sync on, the startup refresh resyncs everything once its
  // 2.0 s delay has passed on the clock.
  AppKitCommon::launchedWithShiftKey = true;
  shell.cloud.calls.clear();
  delegate.startupRefresh(2.0);
  waitUntil([] { return false; }, 30);
  shell.clock.advance(2000);
  EXPECT_TRUE(waitUntil([&] { return shell.cloud.calls == QStringList({"resyncAll"}); }));
  AppKitCommon::launchedWithShiftKey = false;

  shell.cloud.calls.clear();
  // With refresh on start off, startupRefresh schedules the next refresh and records a quick sync
  // without any clock advance.
  settings.setDefaultRefreshOnStart(false);
  settings.setDefaultRefreshInterval(30);
  delegate.startupRefresh(2.0);
  EXPECT_TRUE(SyncManager::shared().isNextSyncScheduled());
  EXPECT_EQ(shell.cloud.calls, QStringList({"quickSync"}));
  settings.setDefaultUseCloudKit(false);
  settings.setDefaultRefreshOnStart(true);
}

TEST(LaunchTest, AFirstStartWithAnEmptyStoreSettlesThisBuildsWhatsNew) {
  const LaunchedShell& shell = LaunchedShell::instance();
  // A first start with an empty store sets the latest What's New to this build number and shows
  // it.
  EXPECT_EQ(shell.latestWhatsNewAfterLaunch, AppInfo::buildNumber());
  EXPECT_TRUE(shell.whatsNewShownAtLaunch);
}

TEST(LaunchTest, AFeedAddressBeforeTheWindowExistsIsHeldAndOpensTheAddFeedSheetAfterLaunch) {
  const LaunchedShell& shell = LaunchedShell::instance();
  // Of the two addresses that arrived before the window existed, only the second was held. After
  // launch it reached the window and the held slot was empty.
  EXPECT_EQ(shell.heldBeforeWindow, QStringLiteral("feed-tidewell://https://127.0.0.1:9/second.xml"));
  EXPECT_EQ(shell.feedAddressesAfterLaunch, QStringList({"feed-tidewell://https://127.0.0.1:9/second.xml"}))
      << "a later address replaces an earlier one";
  EXPECT_FALSE(AppDelegate::shared().unhandledFeedUrl());
}

TEST(LaunchTest, ARunMarkerLeftBehindOpensTheCrashReportWindow) {
  // The marker that launch() writes makes the crash report window appear.
  EXPECT_TRUE(LaunchedShell::instance().crashWindowShownAtLaunch);
}

TEST(LaunchTest, AFirstStartShowsTheWelcomeWindowWhoseQuickStartImportsTheStarterFeeds) {
  LaunchedShell& shell = LaunchedShell::instance();
  ASSERT_TRUE(shell.welcomeShownAtLaunch);
  WelcomeWindow* welcome = AppDelegate::shared().welcomeWindow();
  ASSERT_NE(welcome, nullptr);
  Ui::WelcomeViewController& ui = welcome->contentViewController()->ui();
  EXPECT_TRUE(ui.starterPackageOption->isHidden());

  // The first click reveals the starter package option and relabels the button Start. The cloud
  // option is hidden exactly when iCloudDisallowed is set.
  ui.startButton->click();
  EXPECT_FALSE(ui.starterPackageOption->isHidden());
  EXPECT_EQ(ui.startButton->text(), QStringLiteral("Start"));
  EXPECT_EQ(ui.iCloudSyncOption->isHidden(),
            UserDefaults::standard().boolForKey(QStringLiteral("iCloudDisallowed")));

  // The second click imports the starter OPML through the shell's importer and closes the welcome
  // window, leaving the main window visible.
  ui.startButton->click();
  EXPECT_GE(shell.importedFeeds.size(), 5) << "the bundled QuickStart subscriptions";
  EXPECT_TRUE(waitUntil([] { return AppDelegate::shared().welcomeWindow() == nullptr; }));
  EXPECT_TRUE(shell.host->isVisible());
  // The next start finds feeds and goes straight to the main window.
  EXPECT_TRUE(AppDelegate::storeHasFeeds());

  // The starter feeds live on the internet: no later test may refresh them.
  ManagedObjectContext& context = *CoreDataStackManager::shared().backgroundManagedObjectContext();
  // Deletes every channel in the store; the expectation holds when save reports no failure.
  context.performAndWait([&] {
    for (ManagedObject* feed : context.fetch(FetchRequest(Channel::entity()))) context.deleteObject(feed);
    EXPECT_FALSE(context.save());
  });
}

TEST(LaunchTest, TheWelcomeWindowSitsAboveTheCentreOfTheMainWindow) {
  // Child 400×300 on a parent at (100,100) sized 1000×700: x = 100 + (1000 − 400) / 2 = 400, and y
  // = 280, 20 px above the centred 300.
  EXPECT_EQ(WelcomeWindow::centeredOrigin(QRect(100, 100, 1000, 700), QRect(0, 0, 400, 300)),
            QPoint(400, 280));
}

}  // namespace
}  // namespace tidewell::test
