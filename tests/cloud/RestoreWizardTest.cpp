// The restore wizard on the offscreen platform, driven by a scripted stream of
// restore events.
#include "cloud/RestoreController.h"
#include "cloud/RestoreManager.h"
#include "cloud/RestoreStepController.h"
#include "refresh/SyncManager.h"
#include "tests/cloud/CloudTestDevice.h"
#include "tools/screenshots/ScreenshotSupport.h"
#include "tests/support/Wait.h"
#include "ui_RestoreController.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <cstdlib>
#include <QFileDialog>
#include <QTableWidget>

#include <pwd.h>
#include <unistd.h>

namespace tidewell::test {
namespace {

// The wizard drives a real manager, but its restore starter only counts, so no restore ever runs.
class RestoreWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::shared().setDefaultUseCloudKit(true);
    SyncManager::shared().setRestoreInProgress(false);
    device = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("store")),
                                               makeTempFolder(QStringLiteral("container")), clock);
    manager = std::make_unique<RestoreManager>(*device->device, *device->stack, SyncManager::shared());
    // A leftover selection, which the wizard must clear when it opens.
    manager->setSelectedBackup(QStringLiteral("/left/over.tdwb"));
    wizard = std::make_unique<RestoreController>(nullptr, manager.get());
    wizard->setRestoreStarter([this] { ++starts; });
    wizard->show();
  }

  void TearDown() override {
    wizard.reset();
    manager.reset();
    SyncManager::shared().setRestoreInProgress(false);
  }

  Ui::RestoreController& form() { return wizard->form(); }
  // processEvents runs twice so work queued while the first pass handles the notification is also
  // done before the checks.
  void post(const QVariant& object) {
    NotificationCenter::defaultCenter().post(RestoreManager::restoreNotification, object);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  TestClock clock;
  std::unique_ptr<CloudTestDevice> device;
  std::unique_ptr<RestoreManager> manager;
  std::unique_ptr<RestoreController> wizard;
  int starts = 0;
};

TEST_F(RestoreWizardTest, PagesButtonsAndTitlesFollowTheChoice) {
  EXPECT_FALSE(manager->selectedBackup()) << "each opening starts without a choice";
  EXPECT_EQ(form().titleField->text(), QStringLiteral("Introduction"));
  EXPECT_TRUE(form().helpButton->isVisible());
  EXPECT_FALSE(form().previousButton->isEnabled());
  EXPECT_EQ(form().nextButton->text(), QStringLiteral("Next"));

  // Page 0 shows the help button and no way back. Page 1 hides help. Page 2, the choice, keeps
  // Next disabled until a backup is chosen.
  wizard->next();
  EXPECT_FALSE(form().helpButton->isVisible());
  EXPECT_TRUE(form().previousButton->isEnabled());
  wizard->next();
  ASSERT_EQ(wizard->selectedPage(), 2);
  EXPECT_FALSE(form().nextButton->isEnabled()) << "nothing chosen yet";

  // A cancelled panel changes nothing.
  wizard->selectBackup();
  auto* panel = wizard->findChild<QFileDialog*>(QStringLiteral("backupPanel"));
  ASSERT_TRUE(panel);
  panel->reject();
  QCoreApplication::processEvents();
  EXPECT_FALSE(form().nextButton->isEnabled());

  // The home directory is read from the password database, not from the environment.
  const passwd* entry = ::getpwuid(::getuid());
  const QString home = QString::fromLocal8Bit(entry->pw_dir);
  wizard->chooseBackup(home + QStringLiteral("/Backups/Backup_Tidewell_1.tdwb"));
  ASSERT_TRUE(waitUntil([&] { return form().nextButton->isEnabled(); }));
  // The choice is shown with the home directory replaced by "~".
  EXPECT_EQ(form().choiceText->text(), QStringLiteral("~/Backups/Backup_Tidewell_1.tdwb"));
  EXPECT_EQ(form().nextButton->text(), QStringLiteral("Next"));

  wizard->next();
  EXPECT_EQ(form().nextButton->text(), QStringLiteral("Restore"));
  EXPECT_EQ(form().titleField->text(), QStringLiteral("Summary"));
  QTableWidget* table = form().summaryTable;
  // Summary rows: 0 is the action, 1 the chosen file, 2 the steps, which with iCloud on end with
  // the upload.
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Replace database and sync data"));
  EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("~/Backups/Backup_Tidewell_1.tdwb"));
  EXPECT_TRUE(table->item(2, 1)->text().endsWith(QStringLiteral("• Upload restored data to the sync database")));
  EXPECT_EQ(starts, 0);

  // Back, iCloud off, forward again: the summary follows.
  wizard->previous();
  Settings::shared().setDefaultUseCloudKit(false);
  wizard->next();
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Replace database"));

  // Entering the progress page starts one restore and disables every button, so a further next
  // cannot start another.
  wizard->next();
  EXPECT_EQ(starts, 1) << "the last page starts exactly one restore";
  EXPECT_EQ(form().nextButton->text(), QStringLiteral("Restore"));
  EXPECT_FALSE(form().nextButton->isEnabled());
  EXPECT_FALSE(form().previousButton->isEnabled());
  EXPECT_FALSE(form().cancelButton->isEnabled());
  wizard->next();
  EXPECT_EQ(starts, 1);
}

TEST_F(RestoreWizardTest, TheEventStreamShowsProgressAndEndsWithAnErrorOrClose) {
  wizard->chooseBackup(QStringLiteral("/tmp/Backup.tdwb"));
  // Four nexts lead from the introduction to the progress page, index 4.
  for (int page = 0; page < 4; ++page) wizard->next();
  ASSERT_EQ(wizard->selectedPage(), 4);

  // An object that is not text is ignored.
  post(42);  // no text: nothing changes
  post(QStringLiteral("Unarchiving backup file…"));
  EXPECT_EQ(form().progressText->text(), QStringLiteral("Unarchiving backup file…"));
  EXPECT_TRUE(form().progressIndicator->isVisible());

  // An error while the restore had switched iCloud off for its run.
  Settings::shared().setDefaultUseCloudKit(false);
  SyncManager::shared().setRestoreInProgress(true);
  post(QStringLiteral("Error: Could not unarchive the backup file"));
  EXPECT_EQ(form().progressText->text(), QStringLiteral("Error: Could not unarchive the backup file"));
  EXPECT_FALSE(form().progressIndicator->isVisible());
  EXPECT_TRUE(form().progressImage->isVisible());
  EXPECT_TRUE(form().cancelButton->isEnabled());
  EXPECT_FALSE(SyncManager::shared().restoreInProgress());
  EXPECT_EQ(Settings::shared().defaultUseCloudKit(), manager->useCloudKit());
  EXPECT_TRUE(wizard->isVisible());

  // "CLOSE" hides the wizard and accepts it.
  post(QStringLiteral("CLOSE"));
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(wizard->result(), QDialog::Accepted);
}

// Pictures of the wizard's pages, light and dark, when TIDEWELL_SCREENSHOTS names a folder.
TEST_F(RestoreWizardTest, ScreenshotsLightAndDark) {
  const char* folder = std::getenv("TIDEWELL_SCREENSHOTS");
  if (!folder || !*folder) GTEST_SKIP() << "TIDEWELL_SCREENSHOTS is not set";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  // One fixed style is used for both palettes.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  for (const auto& [name, palette] : {std::pair{QStringLiteral("light"), QApplication::style()->standardPalette()},
                                      std::pair{QStringLiteral("dark"), screenshots::darkPalette()}}) {
    QApplication::setPalette(palette);
    // A separate controller is made per palette over the same manager; its starter does nothing.
    RestoreController shown(nullptr, manager.get());
    shown.setRestoreStarter([] {});
    shown.show();
    // Each grab is saved as restore-wizard-<page>-<light|dark>.png in the named folder.
    const auto shoot = [&](const QString& page) {
      QApplication::processEvents();
      EXPECT_TRUE(shown.grab().save(
          QStringLiteral("%1/restore-wizard-%2-%3.png").arg(QString::fromLocal8Bit(folder), page, name)));
    };
    shoot(QStringLiteral("0-introduction"));
    shown.next();
    shoot(QStringLiteral("1-precautions"));
    shown.next();
    shown.chooseBackup(QDir::homePath() + QStringLiteral("/Documents/Backup_Tidewell_20261212_201500.tdwb"));
    ASSERT_TRUE(waitUntil([&] { return shown.form().nextButton->isEnabled(); }));
    shoot(QStringLiteral("2-choice"));
    shown.next();
    shoot(QStringLiteral("3-summary"));
    shown.next();
    // Events are applied directly instead of through the notification center, so each picture
    // shows exactly the chosen state.
    shown.applyRestoreEvent(QStringLiteral("Replacing current database with unarchived database…"));
    shoot(QStringLiteral("4-progress"));
    shown.applyRestoreEvent(QStringLiteral("Error: The database Tidewell.sqlite cannot be used: it is damaged."));
    shoot(QStringLiteral("5-error"));
  }
}

// homeForm returns the home directory itself unchanged, and also leaves unchanged a path outside
// home and one that only starts with home's text without a slash after it.
TEST(RestoreSummaryTest, HomeFormAndRows) {
  const passwd* entry = ::getpwuid(::getuid());
  const QString home = QString::fromLocal8Bit(entry->pw_dir);
  EXPECT_EQ(RestoreStepController::homeForm(home), home);
  EXPECT_EQ(RestoreStepController::homeForm(QStringLiteral("/srv/backup.tdwb")), QStringLiteral("/srv/backup.tdwb"));
  EXPECT_EQ(RestoreStepController::homeForm(home + QStringLiteral("x/a.tdwb")), home + QStringLiteral("x/a.tdwb"));
  // Row 1 with no backup chosen gives empty text. Row 2 with iCloud off does not mention the sync
  // database.
  EXPECT_EQ(RestoreStepController::summaryCell(1, std::nullopt, false).second, QString());
  EXPECT_FALSE(RestoreStepController::summaryCell(2, std::nullopt, false).second.contains(QStringLiteral("sync database")));
}

}  // namespace
}  // namespace tidewell::test
