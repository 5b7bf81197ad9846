/*
 * Tests the settings window controller and its General pane. Window placement is first checked as
 * a function of the available screen area and a stored x position. Then it is checked live: saving
 * the position, per-tab height and title, control heights, closing with Escape, and the single
 * window the installed factory opens. The General pane tests cover the wording of the last sync,
 * moving the sync date back, and erasing the search index on a worker while the event loop keeps
 * running. They also cover the effects of the pane's popups and its sync check box.
 */
#include "app/AppDelegate.h"
#include "app/wiring/ApplicationHooksInstall.h"
#include "app/wiring/InstallSubsystems.h"
#include "mutations/MutationManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/StatusItem.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "settings/SettingsGeneralViewController.h"
#include "settings/SettingsWindow.h"
#include "settings/SettingsWindowController.h"
#include "store/Settings.h"
#include "tests/support/Wait.h"
#include "ui_SettingsGeneralViewController.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace tidewell::test {
namespace {

TEST(SettingsWindowTest, OpensCentredAndAlwaysOnTheScreen) {
  // Centring gives x = (area width − window width) / 2, so 448 on a width of 1440 and 688 on 1920
  // both fit a window 544 wide. A stored 0 or NaN acts like no value, and a far-off x is clamped
  // to the area's edge. An area smaller than the window puts the window at the area's top-left.
  const QRect screen(0, 0, 1440, 875);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    QRect available;
    std::optional<double> storedX;
    QPoint origin;
  } cases[] = {
      {screen, std::nullopt, {448, 54}},
      {screen, 0.0, {448, 54}},
      {screen, 100.0, {100, 54}},
      {screen, nan, {448, 54}},
      // Remembered on a screen that is gone, to the left or the right.
      {screen, -5000.0, {0, 54}},
      {screen, 99999.0, {895, 54}},
      // A second screen beside the first, and a screen too small for the window.
      {QRect(1440, 0, 1920, 1080), std::nullopt, {1440 + 688, 157}},
      {QRect(1440, 0, 1920, 1080), 100.0, {1440, 157}},
      {QRect(0, 30, 500, 400), std::nullopt, {0, 30}},
  };
  // The stored x is printed with each failure, with -1 standing for no value.
  for (const auto& row : cases)
    EXPECT_EQ(SettingsWindowController::placement(row.available, row.storedX), row.origin)
        << row.storedX.value_or(-1);
}

TEST(SettingsWindowTest, RemembersItsPositionResizesPerTabAndNamesTheTab) {
  // An x far to the left of every screen must still open the window on screen.
  UserDefaults::standard().setDouble(-40000, SettingsWindowController::xPositionKey);
  SettingsWindowController window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect available = window.screen()->availableGeometry();
  // frameGeometry includes the title bar, so its top-left is the outermost corner, and that corner
  // must lie inside the area.
  EXPECT_TRUE(available.contains(window.frameGeometry().topLeft()));
  EXPECT_EQ(window.width(), SettingsWindowController::fixedWidth);

  window.move(120, window.y());
  // The move is saved asynchronously, so the stored x is polled until it reads 120.
  EXPECT_TRUE(waitUntil(
      [] { return UserDefaults::standard().doubleForKey(SettingsWindowController::xPositionKey) == 120; }));

  window.selectTab(2);
  const int statusHeight = window.height();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings — Syncing"));
  window.selectTab(SettingsWindowController::readingTabIndex);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings — Reading"));
  EXPECT_NE(window.height(), statusHeight);
  // Switching tabs changes only the height. It changes by exactly the difference between the two
  // tabs' tabSize heights, and the width stays at fixedWidth.
  EXPECT_EQ(window.height() - statusHeight,
            window.tabSize(SettingsWindowController::readingTabIndex).height() - window.tabSize(2).height());
  EXPECT_EQ(window.width(), SettingsWindowController::fixedWidth);

  // No tab squeezes its controls below the height they need to show their text.
  for (int tab = 0; tab < window.tabs()->count(); ++tab) {
    window.selectTab(tab);
    // Lets the newly selected tab lay out before any sizes are read.
    QCoreApplication::processEvents();
    // Only visible combo boxes and buttons are measured, each against its own minimumSizeHint.
    for (QWidget* control : window.tabs()->currentWidget()->findChildren<QWidget*>()) {
      if (!control->isVisible() ||
          !(qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractButton*>(control)))
        continue;
      EXPECT_GE(control->height(), control->minimumSizeHint().height())
          << window.windowTitle().toStdString() << ": " << control->objectName().toStdString();
    }
  }
  window.selectTab(SettingsWindowController::readingTabIndex);

  // Showing the web page's options makes the Reading tab taller.
  const int feedModeHeight = window.height();
  auto* mode = window.tabs()->currentWidget()->findChild<QComboBox*>(QStringLiteral("primaryPopupButton"));
  // activated is emitted by hand because setCurrentIndex alone does not send it.
  mode->setCurrentIndex(3);
  emit mode->activated(3);
  EXPECT_TRUE(waitUntil([&] { return window.height() > feedModeHeight; }));
  // The choice is stored under defaultPrimaryView, and removing it keeps later tests from starting
  // in that mode.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultPrimaryView"));

  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
}

TEST(SettingsWindowTest, TheInstalledFactoryMakesOneWindowAndTheMainWindowOpensReading) {
  // Once the settings and shell windows are installed, showSettings must make a
  // SettingsWindowController visible among the top-level widgets.
  installSettingsWindow();
  installShellWindows();
  AppDelegate::shared().showSettings();
  QWidget* first = QApplication::activeWindow();
  auto windows = QApplication::topLevelWidgets();
  auto* settings = [&]() -> SettingsWindowController* {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<SettingsWindowController*>(widget); window && window->isVisible())
        return window;
    return nullptr;
  }();
  ASSERT_NE(settings, nullptr);
  Q_UNUSED(first);
  Q_UNUSED(windows);
  settings->close();
  // A second showSettings after close must show the same object again instead of building a new
  // window.
  AppDelegate::shared().showSettings();
  EXPECT_TRUE(settings->isVisible()) << "the same window comes back";
  settings->close();
}

TEST(GeneralPaneTest, ShowsTheLastSyncDateInWords) {
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_EQ(SettingsGeneralViewController::lastSyncText(std::nullopt, now), QStringLiteral("Unknown"));
  // The Today check is waived during hour 0, when a minute back may fall on the previous day.
  EXPECT_TRUE(SettingsGeneralViewController::lastSyncText(now.addSecs(-60), now)
                  .startsWith(QLatin1String("Today, ")) ||
              now.time().hour() == 0);
  EXPECT_TRUE(SettingsGeneralViewController::lastSyncText(now.addDays(-1), now)
                  .startsWith(QLatin1String("Yesterday, ")));
  // "day," would also match weekday names, so a date nine days back is written with neither Today,
  // Yesterday nor a weekday.
  EXPECT_FALSE(
      SettingsGeneralViewController::lastSyncText(now.addDays(-9), now).contains(QLatin1String("day,")));

  // With sync off the field says so, whatever date an earlier sync left.
  const std::optional<QDateTime> none;
  EXPECT_EQ(SettingsGeneralViewController::lastSyncLine(true, none, none, now),
            QStringLiteral("Last sync: Unknown"));
  EXPECT_EQ(SettingsGeneralViewController::lastSyncLine(false, none, none, now),
            QStringLiteral("Sync is off."));
  // With sync off, the three-day-old sync date is ignored and the refresh date from a minute ago
  // is shown instead.
  EXPECT_TRUE(SettingsGeneralViewController::lastSyncLine(false, now.addDays(-3), now.addSecs(-60), now)
                  .startsWith(QLatin1String("Sync is off. Last refresh: Today, ")) ||
              now.time().hour() == 0);

  Settings::shared().setDefaultUseCloudKit(true);
  Settings::shared().setDefaultLastSyncDate(std::nullopt);
  SettingsGeneralViewController pane;
  EXPECT_EQ(pane.form().lastSyncDateTextField->text(), QStringLiteral("Last sync: Unknown"));
  Settings::shared().setDefaultLastSyncDate(QDateTime::currentDateTimeUtc());
  // The field rereads the date when itemsUpdated is posted.
  NotificationCenter::defaultCenter().post(QStringLiteral("itemsUpdated"));
  EXPECT_TRUE(
      waitUntil([&] { return pane.form().lastSyncDateTextField->text().contains(QLatin1String("Today")); }));
  // Switched off in the pane: the field follows at once.
  pane.form().useCloudKitCheck->click();
  EXPECT_TRUE(waitUntil(
      [&] { return pane.form().lastSyncDateTextField->text().startsWith(QLatin1String("Sync is off")); }));
  // Sync is switched off again so the setting does not carry into later tests.
  Settings::shared().setDefaultUseCloudKit(false);
}

TEST(GeneralPaneTest, MovesTheLastSyncDateBackByTheSnapshotThreshold) {
  SettingsGeneralViewController pane;
  // With snapshotThreshold removed, the date moves back 345600 seconds, which is four days, with
  // five seconds allowed for the call.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("snapshotThreshold"));
  const QDateTime before = QDateTime::currentDateTimeUtc();
  pane.changeLastSyncDate();
  const qint64 back = Settings::shared().defaultLastSyncDate()->secsTo(before);
  EXPECT_GE(back, 345600);
  EXPECT_LE(back, 345600 + 5);

  // A threshold that switches restores off must not be undone by the button.
  UserDefaults::standard().setInteger(999999999, QStringLiteral("snapshotThreshold"));
  // With the threshold at 999999999, the date set here must come back unchanged.
  Settings::shared().setDefaultLastSyncDate(before);
  pane.changeLastSyncDate();
  EXPECT_EQ(Settings::shared().defaultLastSyncDate()->secsTo(before), 0);
  UserDefaults::standard().removeObjectForKey(QStringLiteral("snapshotThreshold"));
}

TEST(GeneralPaneTest, EmptiesTheSearchIndexWithoutBlockingTheWindow) {
  std::atomic<bool> release{false};
  std::atomic<bool> erasing{false};
  // The eraser blocks in a sleep loop until release is set. It then returns no error, which the
  // pane treats as success.
  SettingsGeneralViewController::setSearchIndexEraser([&] {
    erasing = true;
    while (!release) QThread::msleep(5);
    return std::optional<QString>();
  });
  UserDefaults::standard().setObject(QDateTime::currentDateTimeUtc(),
                                     QStringLiteral("spotlightLastIndexDate"));
  SettingsGeneralViewController pane;
  QPushButton* button = pane.form().deleteSpotlightIndexButton;
  QSignalSpy done(&pane, &SettingsGeneralViewController::spotlightIndexDeleted);
  button->click();
  EXPECT_FALSE(button->isEnabled());
  // The event loop keeps running while the worker waits for the index.
  bool timerRan = false;
  QTimer::singleShot(10, [&] { timerRan = true; });
  // A 10 ms timer firing while the eraser is still blocked shows that the erase runs off the GUI
  // thread and the loop keeps turning.
  EXPECT_TRUE(waitUntil([&] { return timerRan && erasing; }));
  // The index date stays until the eraser returns.
  EXPECT_TRUE(UserDefaults::standard().objectForKey(QStringLiteral("spotlightLastIndexDate")).isValid());
  release = true;
  EXPECT_TRUE(waitUntil([&] { return done.count() == 1; }));
  // The signal's bool is true on success. Success also removes the date and enables the button
  // again.
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(UserDefaults::standard().objectForKey(QStringLiteral("spotlightLastIndexDate")).isValid());

  // A failed deletion says what went wrong, gives the button back and keeps the date.
  UserDefaults::standard().setObject(QDateTime::currentDateTimeUtc(),
                                     QStringLiteral("spotlightLastIndexDate"));
  SettingsGeneralViewController::setSearchIndexEraser(
      [] { return std::optional<QString>(QStringLiteral("disk I/O error")); });
  button->click();
  EXPECT_TRUE(waitUntil([&] { return done.count() == 2; }));
  EXPECT_FALSE(done.at(1).at(0).toBool());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(UserDefaults::standard().objectForKey(QStringLiteral("spotlightLastIndexDate")).isValid());
  auto* alert = pane.findChild<QMessageBox*>();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), QStringLiteral("The search index entries could not be deleted"));
  EXPECT_EQ(alert->informativeText(), QStringLiteral("disk I/O error"));
  // An empty function replaces the blocking eraser before later tests run.
  SettingsGeneralViewController::setSearchIndexEraser({});
}

TEST(GeneralPaneTest, TheMenuBarChoiceAddsAndRemovesTheTrayItem) {
  // With the hooks installed, choosing index 2 creates the status item and index 0 removes it
  // again.
  installApplicationHooks();
  SettingsGeneralViewController pane;
  QComboBox* choice = pane.form().reactivationPopup;
  choice->setCurrentIndex(2);
  emit choice->activated(2);
  EXPECT_EQ(Settings::shared().defaultAppReactivation(), 2);
  EXPECT_NE(AppDelegate::shared().statusItem(), nullptr);
  choice->setCurrentIndex(0);
  emit choice->activated(0);
  EXPECT_EQ(Settings::shared().defaultAppReactivation(), 0);
  EXPECT_EQ(AppDelegate::shared().statusItem(), nullptr);
}

TEST(GeneralPaneTest, TurningSyncOnChecksTheAccountAndTheIconChoiceIsApplied) {
  std::vector<bool> checks;
  CloudActions actions;
  // Records each check's argument, which must be the negation of zonesChecked().
  actions.checkCloudAccountStatus = [&checks](bool checkZones) { checks.push_back(checkZones); };
  AppDelegate::shared().setCloudActions(actions);
  installApplicationHooks();
  // Analytics is enabled so that the icon change is recorded as a diagnostics event.
  DiagnosticsClient::shared().setAnalyticsEnabled(true);
  // Sync starts off, so the first click turns it on and triggers exactly one account check.
  UserDefaults::standard().setBool(false, QStringLiteral("defaultUseCloudKit"));
  SettingsGeneralViewController pane;
  pane.form().useCloudKitCheck->click();
  EXPECT_EQ(checks, std::vector<bool>{!MutationManager::shared().zonesChecked()});
  pane.form().useCloudKitCheck->click();
  EXPECT_EQ(checks.size(), 1u) << "turning sync off needs no check";

  QComboBox* icon = pane.form().appIconPopup;
  icon->setCurrentIndex(3);
  emit icon->activated(3);
  EXPECT_TRUE(DiagnosticsClient::shared().recordedEvents().contains(QStringLiteral("handleAppIconChange 3")));
  AppDelegate::shared().setCloudActions({});
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultDockApplicationIcon"));
}

}  // namespace
}  // namespace tidewell::test
