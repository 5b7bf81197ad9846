/*
 * Tests three small Settings panes: a checkbox click in the settings view, the storage pane's
 * snapshot label and clean-date reset, and the syncing status pane's statistics. The panes can
 * answer after the call returns, so tests count notifications with Posted or poll label text with
 * waitUntil. The fetcher and provider hooks are static on their controllers. Each test that
 * installs one puts back an empty one before it ends, so later tests get the pane's default
 * behaviour.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "platform/runtime/NotificationCenter.h"
#include "settings/SettingsStorageController.h"
#include "settings/SettingsSyncingStatusController.h"
#include "settings/SettingsViewController.h"
#include "store/Settings.h"
#include "tests/support/Wait.h"
#include "ui_SettingsStorageController.h"
#include "ui_SettingsSyncingStatusController.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Counts how often the named notification is posted while this object lives. The destructor
// removes the observer, so the callback cannot run after the count it captures is gone. Because of
// the atomic member, Posted cannot be copied or moved, which keeps the captured this pointer
// valid.
struct Posted {
  explicit Posted(const QString& name) {
    token = NotificationCenter::defaultCenter().addObserver(name, QVariant(),
                                                            [this](const Notification&) { ++count; });
  }
  ~Posted() { NotificationCenter::defaultCenter().removeObserver(token); }
  std::atomic<int> count{0};
  NotificationCenter::ObserverToken token = 0;
};

TEST(SettingsButtonTest, AClickRecordsItsEventAndSkipOrVideoButtonsRedrawThePages) {
  // Switched on first, because every row expects its click to appear among the recorded events.
  DiagnosticsClient::shared().setAnalyticsEnabled(true);
  // Each row says whether clicking the titled box posts themeChanged at once and fontChanged
  // later; "Show pictures" expects neither.
  const struct {
    const char* title;
    bool themeChanged;
    bool fontChanged;
  } cases[] = {
      {"Skip full articles", true, false},
      {"Skip the video intro", true, false},
      {"Show video controls", false, true},
      {"Show pictures", false, false},
  };
  for (const auto& row : cases) {
    // Fresh observers for every row, so counts from an earlier row never carry over.
    Posted theme(QStringLiteral("themeChanged"));
    Posted font(QStringLiteral("fontChanged"));
    QCheckBox box(QString::fromLatin1(row.title));
    box.setChecked(true);
    SettingsViewController::clickedSetting(&box);
    // The recorded event is the box title followed by " 1" for the checked state, for example
    // "Show video controls 1".
    EXPECT_TRUE(DiagnosticsClient::shared().recordedEvents().contains(QString::fromLatin1(row.title) +
                                                                      QStringLiteral(" 1")));
    EXPECT_EQ(theme.count > 0, row.themeChanged) << row.title;
    if (row.fontChanged) {
      // fontChanged is expected only after a delay: it is still zero straight after the click and
      // arrives only while waiting.
      EXPECT_EQ(font.count, 0) << "a second later, once the pages took the value";
      EXPECT_TRUE(waitUntil([&] { return font.count > 0; })) << row.title;
    } else {
      // Runs pending events once, so a queued fontChanged would have arrived before the test
      // asserts that none did.
      QCoreApplication::processEvents();
      EXPECT_EQ(font.count, 0) << row.title;
    }
  }
}

// A date wins over a message: with no date the message is shown, with neither the label reads
// "Error occurred", and with a date the message is ignored.
TEST(StoragePaneTest, ShowsTheNewestSnapshotOrWhyNot) {
  SettingsStorageController pane;
  QLabel* label = pane.form().snapshotLabel;
  pane.showSnapshotDate(std::nullopt, QStringLiteral("Sync database not available"));
  EXPECT_EQ(label->text(), QStringLiteral("Sync database not available"));
  pane.showSnapshotDate(std::nullopt, std::nullopt);
  EXPECT_EQ(label->text(), QStringLiteral("Error occurred"));
  pane.showSnapshotDate(QDateTime::currentDateTime(), QStringLiteral("ignored"));
  EXPECT_TRUE(label->text().startsWith(QLatin1String("Newest snapshot: ")));

  // This fetcher answers at once, but the label is still polled because loadSnapshotDate may
  // deliver the reply later.
  SettingsStorageController::setSnapshotFetcher([](SettingsStorageController::SnapshotReply reply) {
    reply(std::nullopt, QStringLiteral("No snapshots available"));
  });
  pane.loadSnapshotDate();
  EXPECT_TRUE(waitUntil([&] { return label->text() == QStringLiteral("No snapshots available"); }));
  // With an empty fetcher, the pane shows its "not available in this version" text at once, with
  // no waiting.
  SettingsStorageController::setSnapshotFetcher({});
  pane.loadSnapshotDate();
  EXPECT_TRUE(label->text().contains(QLatin1String("not available in this version")));
}

TEST(StoragePaneTest, TheNextSyncCleansUpAfterTheButton) {
  SettingsStorageController pane;
  // Runs twice, each time from a fresh current date, so the reset has to be written on every click
  // and not only the first.
  for (int click = 0; click < 2; ++click) {
    Settings::shared().setSyncLastCleanDate(QDateTime::currentDateTimeUtc());
    pane.deleteLastCleaningDate();
    const std::optional<QDateTime> stored = Settings::shared().syncLastCleanDate();
    ASSERT_TRUE(stored) << "the write must not be dropped";
    // The button stores a date before 1980 instead of removing the key, so syncLastCleanDate still
    // returns a value.
    EXPECT_LT(stored->date().year(), 1980);
  }
}

TEST(SyncingStatusTest, ShowsTheStatisticsTrimmedAndCopiesThemAsDelivered) {
  // The leading and trailing blank lines check that the label trims the text while lastStatus and
  // the clipboard keep it exactly as delivered.
  const QString statistics = QStringLiteral("\n\nFeeds sync statistics:\nAll: 3\n\n");
  SettingsSyncingStatusController::setStatisticsProvider(
      [statistics](std::function<void(QString)> reply) { reply(statistics); });
  SettingsSyncingStatusController pane;
  QLabel* label = pane.form().statusLabel;
  EXPECT_TRUE(waitUntil([&] { return pane.lastStatus() == statistics; }));
  EXPECT_EQ(label->text(), QStringLiteral("Feeds sync statistics:\nAll: 3"));
  pane.copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), statistics);
  SettingsSyncingStatusController::setStatisticsProvider({});
}

TEST(SyncingStatusTest, ShowsTheStatisticsAnewEachTimeTheTabIsShown) {
  // Sync may be switched on in the General tab between two visits of this one.
  int loads = 0;
  SettingsSyncingStatusController::setStatisticsProvider(
      [&loads](std::function<void(QString)> reply) { reply(QStringLiteral("load %1").arg(++loads)); });
  SettingsSyncingStatusController pane;
  pane.show();
  // The expected text is "load 2", not "load 1": constructing the pane loads once and show() loads
  // again. Hiding and showing again must load a third time.
  EXPECT_TRUE(waitUntil([&] { return pane.form().statusLabel->text() == QStringLiteral("load 2"); }));
  pane.hide();
  pane.show();
  EXPECT_TRUE(waitUntil([&] { return pane.form().statusLabel->text() == QStringLiteral("load 3"); }));
  SettingsSyncingStatusController::setStatisticsProvider({});
}

}  // namespace
}  // namespace tidewell::test
