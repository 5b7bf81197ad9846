// The Snapshots sheet over stand-in snapshot services: listing, deleting and
// saving, with the answers the snapshot manager and the upload give.
#include "platform/runtime/NotificationCenter.h"
#include "settings/SettingsSnapshotController.h"
#include "tools/screenshots/ScreenshotSupport.h"
#include "tests/support/Wait.h"
#include "ui_SettingsSnapshotController.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace tidewell::test {
namespace {

using Sheet = SettingsSnapshotController;

// SetUp installs Services lambdas that count each call and answer from the fixture's fields. A
// test steers the sheet by changing newest, error or noFeed, or by calling uploadEnded.
class SnapshotSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sheet::Services services;
    services.fetchSnapshots = [this](Sheet::ListReply reply) {
      ++listings;
      // Replies with the newest snapshot, or with no snapshot and the message; error is passed
      // through in both cases.
      reply(newest, newest ? std::nullopt : std::optional(message), error);
    };
    // Records the name and empties newest, so the next listing answers with the message.
    services.deleteSnapshot = [this](const QString& name, Sheet::DeleteReply reply) {
      deleted << name;
      newest.reset();
      reply(std::nullopt, std::nullopt);
    };
    // When noFeed is true, save is expected to refuse with the "does not contain any feeds" alert
    // and start no upload.
    services.checkChannelZoneDeleted = [this](std::function<void(bool, bool)> reply) { reply(noFeed, zoneDeleted); };
    // The upload never ends on its own; the test keeps the ended callback and calls it when it
    // chooses.
    services.startSnapshotUpload = [this](std::function<void()> ended) {
      ++uploads;
      uploadEnded = std::move(ended);
    };
    Sheet::setServices(services);
  }
  // Services are static on the sheet, so they are cleared after each test.
  void TearDown() override { Sheet::setServices({}); }

  static Sheet::Snapshot snapshot() {
    const QDateTime when = QDateTime::currentDateTime().addDays(-3);
    // The size 5 << 20 is 5,242,880 bytes, which the size label shows through
    // QLocale::formattedDataSize. "serial|1|2" is the name deleteSnapshot must receive.
    return {QStringLiteral("serial|1|2"), when, when.addSecs(5), qint64(5) << 20, std::nullopt};
  }

  std::optional<Sheet::Snapshot> newest = snapshot();
  QString message = QStringLiteral("No snapshots available");
  std::optional<QString> error;
  bool noFeed = false, zoneDeleted = false;
  int listings = 0, uploads = 0;
  std::function<void()> uploadEnded;
  QStringList deleted;
};

TEST_F(SnapshotSheetTest, ShowsTheNewestSnapshotAndDeletesIt) {
  Sheet sheet;
  sheet.show();
  Ui::SettingsSnapshotController& form = sheet.form();
  ASSERT_TRUE(waitUntil([&] { return sheet.shownRecord().has_value(); }));
  EXPECT_EQ(form.sizeLabel->text(), QLocale().formattedDataSize(qint64(5) << 20));
  EXPECT_TRUE(form.deleteButton->isEnabled());

  sheet.deleteSnapshot();
  ASSERT_TRUE(waitUntil([&] { return form.createdLabel->text() == QStringLiteral("No snapshots available"); }));
  EXPECT_EQ(deleted, QStringList{"serial|1|2"});
  EXPECT_TRUE(form.sizeLabel->text().isEmpty());
  EXPECT_FALSE(form.deleteButton->isEnabled());
  // No record is shown any more, so a second delete must not reach the service.
  sheet.deleteSnapshot();
  EXPECT_EQ(deleted.size(), 1) << "nothing shown, nothing deleted";

  // A record without a size leaves the labels loading.
  newest = snapshot();
  newest->size.reset();
  sheet.loadSnapshot();
  // The progress indicator hides while the size label still reads "Loading…", because the record
  // has no size.
  ASSERT_TRUE(waitUntil([&] { return !form.progressIndicator->isVisible(); }));
  EXPECT_EQ(form.sizeLabel->text(), QStringLiteral("Loading…"));

  // The account check itself failed.
  newest.reset();
  // With an error and no snapshot, the created label shows Sheet::noSnapshots and not the
  // listing's message.
  error = QStringLiteral("The network is down");
  sheet.loadSnapshot();
  ASSERT_TRUE(waitUntil([&] { return form.createdLabel->text() == Sheet::noSnapshots; }));
}

TEST_F(SnapshotSheetTest, SavingReportsAnEmptyDatabaseAFailedUploadAndASuccess) {
  Sheet sheet;
  sheet.show();
  Ui::SettingsSnapshotController& form = sheet.form();
  QStringList alerts;
  QObject::connect(&sheet, &Sheet::alertShown, [&alerts](const QString& message, const QString& informative) {
    alerts << message + QLatin1Char('|') + informative;
  });

  // noFeed makes save alert and enable the button again without starting an upload.
  noFeed = true;
  sheet.save();
  ASSERT_TRUE(waitUntil([&] { return form.saveButton->isEnabled(); }));
  EXPECT_EQ(alerts, QStringList{"Current database cannot be uploaded as snapshot|The database does not contain any feeds"});
  EXPECT_EQ(uploads, 0);

  noFeed = false;
  sheet.save();
  ASSERT_TRUE(waitUntil([&] { return uploads == 1; }));
  EXPECT_FALSE(form.saveButton->isEnabled());
  EXPECT_EQ(form.uploadLabel->text(), QStringLiteral("Saving data snapshot to the sync database…"));
  // The upload's result arrives as a notification whose object is the error text. The sheet shows
  // it under "Something went wrong", lists once more and enables save again.
  NotificationCenter::defaultCenter().post(QStringLiteral("snapshotUploadCompleted"),
                                           QStringLiteral("A working internet connection is needed to save snapshots"));
  ASSERT_TRUE(waitUntil([&] { return alerts.size() == 2; }));
  EXPECT_EQ(alerts.last(), QStringLiteral("Something went wrong|A working internet connection is needed to save snapshots"));
  const int listed = listings;
  ASSERT_TRUE(waitUntil([&] { return form.saveButton->isEnabled() && listings == listed + 1; }));
  EXPECT_TRUE(form.uploadLabel->text().isEmpty());
  // The upload's end after its notification changes nothing more.
  uploadEnded();
  waitUntil([] { return false; }, 200);
  EXPECT_EQ(listings, listed + 1);
}

TEST_F(SnapshotSheetTest, AnUploadCancelledBeforeItStartedStillResetsTheSheet) {
  Sheet sheet;
  sheet.show();
  Ui::SettingsSnapshotController& form = sheet.form();
  sheet.save();
  ASSERT_TRUE(waitUntil([&] { return uploads == 1; }));
  EXPECT_FALSE(form.saveButton->isEnabled());
  const int listed = listings;
  // Ended from the queue's thread without ever posting its notification.
  std::thread([ended = uploadEnded] { ended(); }).join();
  ASSERT_TRUE(waitUntil([&] { return form.saveButton->isEnabled() && listings == listed + 1; }));
  EXPECT_TRUE(form.uploadLabel->text().isEmpty());
  // The observer is gone: a late notification shows nothing.
  QStringList alerts;
  QObject::connect(&sheet, &Sheet::alertShown, [&alerts](const QString& message, const QString&) { alerts << message; });
  // The end removed the observer, so this later notification must raise no alert.
  NotificationCenter::defaultCenter().post(QStringLiteral("snapshotUploadCompleted"), QStringLiteral("late"));
  waitUntil([] { return false; }, 200);
  EXPECT_TRUE(alerts.isEmpty());
}

// Pictures of the sheet, light and dark, when TIDEWELL_SCREENSHOTS names a folder.
TEST_F(SnapshotSheetTest, ScreenshotLightAndDark) {
  const char* folder = std::getenv("TIDEWELL_SCREENSHOTS");
  // Runs only when the variable names a non-empty folder. The Fusion style gives both pictures the
  // same widget style: the light one uses the style's standard palette, the dark one
  // screenshots::darkPalette.
  if (!folder || !*folder) GTEST_SKIP() << "TIDEWELL_SCREENSHOTS is not set";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  for (const auto& [name, palette] : {std::pair{QStringLiteral("light"), QApplication::style()->standardPalette()},
                                      std::pair{QStringLiteral("dark"), screenshots::darkPalette()}}) {
    QApplication::setPalette(palette);
    Sheet sheet;
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.shownRecord().has_value(); }));
    // Runs pending events before grab so any pending repaint is finished.
    QApplication::processEvents();
    EXPECT_TRUE(sheet.grab().save(QStringLiteral("%1/snapshots-sheet-%2.png").arg(QString::fromLocal8Bit(folder), name)));
  }
}

}  // namespace
}  // namespace tidewell::test
