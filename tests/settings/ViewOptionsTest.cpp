/*
 * Tests the per-feed View Options sheet that openViewOptions opens over FakeFeeds. It covers what
 * the pop-up and boxes show for a feed's stored primary view, and how Save, Reset, a failing write
 * and a changed default behave. SetUp fixes the default primary view at 21 and records the object
 * of each primaryViewChanged notification. Tests can then check both the value written to the
 * store and the feed announced.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "settings/SettingsWindow.h"
#include "settings/ViewOptionsViewController.h"
#include "tests/support/Wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tidewell::test {
namespace {

// A feed kept in memory, and a switch that makes its next writes fail.
struct FakeFeeds {
  std::mutex mutex;
  qint64 primary = 0;
  std::optional<QString> failure;
  std::vector<qint64> writes;

  // The reader always returns a feed with the current primary value and a title containing & and
  // <. The writer returns failure while it is set, leaving writes and primary untouched; otherwise
  // it records the value and stores it.
  ViewOptionsViewController::FeedStore store() {
    return {[this](const ObjectID&) -> std::optional<ViewOptionsViewController::Feed> {
              std::lock_guard lock(mutex);
              return ViewOptionsViewController::Feed{QStringLiteral("A feed & its <title>"), primary};
            },
            [this](const ObjectID&, qint64 value) -> std::optional<QString> {
              std::lock_guard lock(mutex);
              if (failure) return failure;
              writes.push_back(value);
              primary = value;
              return std::nullopt;
            }};
  }
};

class ViewOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewOptionsViewController::setFeedStore(feeds.store());
    // A stored primary of 0 means the feed follows this default.
    UserDefaults::standard().setInteger(21, QStringLiteral("defaultPrimaryView"));
    token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("primaryViewChanged"), QVariant(),
        [this](const Notification& notification) { posted.push_back(notification.object().toString()); });
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(token);
    ViewOptionsViewController::setFeedStore(std::nullopt);
    UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultPrimaryView"));
  }

  void choose(ViewOptionsViewController* sheet, int mode) {
    sheet->primaryPopUp()->setCurrentIndex(mode);
    // setCurrentIndex alone does not emit activated, so it is emitted by hand, as a user's pick
    // would.
    emit sheet->primaryPopUp()->activated(mode);
  }

  FakeFeeds feeds;
  const ObjectID channel{QStringLiteral("STORE"), QStringLiteral("Channel"), 7};
  NotificationCenter::ObserverToken token = 0;
  std::vector<QString> posted;
  QWidget mainWindow;
};

TEST_F(ViewOptionsTest, AFeedFollowingTheDefaultShowsItAndSavesAChoice) {
  ViewOptionsViewController* sheet = openViewOptions(channel, &mainWindow);
  // With primary 0 the pop-up selects index 2, labelled as the default. Save and Reset start
  // disabled because nothing differs from what is stored.
  EXPECT_EQ(sheet->primaryPopUp()->currentIndex(), 2);
  EXPECT_TRUE(sheet->primaryPopUp()->currentText().endsWith(QLatin1String(" Default")));
  EXPECT_TRUE(sheet->optimizationCheckBox()->isChecked());
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  EXPECT_FALSE(sheet->resetButton()->isEnabled());

  choose(sheet, 3);
  sheet->javaScriptCheckBox()->setChecked(true);
  sheet->privateCheckBox()->click();
  sheet->privateCheckBox()->click();
  // Index 3 with JavaScript on gives 310. The private box is clicked twice, so it ends as it
  // began.
  EXPECT_EQ(sheet->primaryView(), 310);
  EXPECT_TRUE(sheet->saveButton()->isEnabled());
  EXPECT_TRUE(sheet->resetButton()->isEnabled());

  QSignalSpy finished(sheet, &QDialog::finished);
  sheet->saveButton()->click();
  EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
  EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
  // Save writes once, announces the channel's URI and closes the sheet as accepted.
  EXPECT_EQ(feeds.writes, std::vector<qint64>{310});
  EXPECT_EQ(posted, std::vector<QString>{channel.uriString()});
}

TEST_F(ViewOptionsTest, ResetMakesTheFeedFollowTheDefaultAgain) {
  feeds.primary = 11;
  ViewOptionsViewController* sheet = openViewOptions(channel, &mainWindow);
  // A stored 11 selects index 1, and the default entry moves to index 0; Reset is enabled because
  // the feed has its own value.
  EXPECT_EQ(sheet->primaryPopUp()->currentIndex(), 1);
  EXPECT_TRUE(sheet->primaryPopUp()->itemText(0).endsWith(QLatin1String(" Default")));
  EXPECT_TRUE(sheet->resetButton()->isEnabled());
  QSignalSpy stored(sheet, &ViewOptionsViewController::stored);
  sheet->resetButton()->click();
  EXPECT_TRUE(waitUntil([&] { return stored.count() == 1; }));
  // Reset writes 0 and keeps the sheet open, with the pop-up back on the default entry at index 2.
  EXPECT_EQ(feeds.writes, std::vector<qint64>{0});
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_TRUE(sheet->isVisible()) << "Reset keeps the sheet open";
  EXPECT_EQ(sheet->storedView(), 0);
  EXPECT_EQ(sheet->primaryPopUp()->currentIndex(), 2);
}

TEST_F(ViewOptionsTest, AFailedSaveKeepsTheSheetOpenWithAnAlert) {
  feeds.failure = QStringLiteral("The disk is full.");
  ViewOptionsViewController* sheet = openViewOptions(channel, &mainWindow);
  choose(sheet, 1);
  QSignalSpy stored(sheet, &ViewOptionsViewController::stored);
  sheet->saveButton()->click();
  EXPECT_TRUE(waitUntil([&] { return stored.count() == 1; }));
  // A failed write still emits stored, carrying the error text, but posts no notification.
  EXPECT_EQ(stored.at(0).at(0).toString(), QStringLiteral("The disk is full."));
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(posted.empty());
  auto* alert = sheet->findChild<QMessageBox*>();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->informativeText(), QStringLiteral("The disk is full."));
  EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "the choice can be saved again";
  // Closes both dialogs so that neither outlives the test.
  alert->close();
  sheet->close();
}

TEST_F(ViewOptionsTest, AChangedDefaultReloadsTheSheet) {
  ViewOptionsViewController* sheet = openViewOptions(channel, &mainWindow);
  UserDefaults::standard().setInteger(301, QStringLiteral("defaultPrimaryView"));
  // After the default changes to 301 and the notification is posted, the sheet reloads: the pop-up
  // moves to index 3 and the private box becomes checked.
  NotificationCenter::defaultCenter().post(QStringLiteral("defaultPrimaryViewChanged"));
  EXPECT_TRUE(waitUntil([&] { return sheet->primaryPopUp()->currentIndex() == 3; }));
  EXPECT_TRUE(sheet->privateCheckBox()->isChecked());
  sheet->close();
}

}  // namespace
}  // namespace tidewell::test
