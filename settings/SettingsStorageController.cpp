/*
 * Shows the date of the newest iCloud snapshot on the Storage tab and opens the Snapshots sheet.
 * The snapshot manager installs a fetcher through a shared hook. Each time the tab is shown,
 * loadSnapshotDate asks that fetcher for the date. Its reply may arrive on any thread, so it is
 * carried back to the GUI thread before showSnapshotDate writes the label. The clean-up and help
 * buttons act at once on their own.
 */
#include "settings/SettingsStorageController.h"

#include "platform/runtime/MainQueue.h"
#include "settings/InstalledHook.h"
#include "settings/SettingsSnapshotController.h"
#include "store/Settings.h"
#include "ui_SettingsStorageController.h"

#include <QLocale>
#include <QPointer>

namespace tidewell {
namespace {

// Empty until setSnapshotFetcher runs; loadSnapshotDate reads it anew on each call, so a fetcher
// installed later takes effect at the next show of the tab.
InstalledHook<SettingsStorageController::SnapshotFetcher> installedFetcher;

}  // namespace

void SettingsStorageController::setSnapshotFetcher(SnapshotFetcher fetcher) {
  installedFetcher.set(std::move(fetcher));
}

SettingsStorageController::SnapshotFetcher SettingsStorageController::snapshotFetcher() {
  return installedFetcher.get();
}

SettingsStorageController::SettingsStorageController(QWidget* parent)
    : SettingsViewController(parent), ui_(std::make_unique<Ui::SettingsStorageController>()) {
  ui_->setupUi(this);
  bindForm();
  ui_->infoButton->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));
  connect(ui_->infoButton, &QPushButton::clicked, this, [] { openHelpSettingsPage(); });
  connect(ui_->deleteLastCleaningDateButton, &QPushButton::clicked, this,
          [this] { deleteLastCleaningDate(); });
  connect(ui_->snapshotsButton, &QPushButton::clicked, this, [this] { openSnapshots(); });
}

SettingsStorageController::~SettingsStorageController() = default;

void SettingsStorageController::showEvent(QShowEvent* event) {
  SettingsViewController::showEvent(event);
  loadSnapshotDate();
}

void SettingsStorageController::loadSnapshotDate() {
  const SnapshotFetcher fetcher = snapshotFetcher();
  if (!fetcher) {
    showSnapshotDate(std::nullopt, QStringLiteral("Snapshots are not available in this version"));
    return;
  }
  ui_->snapshotLabel->setText(QStringLiteral("Loading…"));
  // The reply may arrive after the pane is gone; the guard turns such a late answer into nothing.
  QPointer<SettingsStorageController> self(this);
  fetcher([self](std::optional<QDateTime> created, std::optional<QString> errorText) {
    MainQueue::async([self, created, errorText] {
      if (self) self->showSnapshotDate(created, errorText);
    });
  });
}

void SettingsStorageController::showSnapshotDate(const std::optional<QDateTime>& created,
                                                 const std::optional<QString>& errorText) {
  // A valid date wins over any error text; with neither, the generic text shows, so an invalid
  // date and no error give "Error occurred".
  QString text;
  if (created && created->isValid())
    text = QStringLiteral("Newest snapshot: ") +
           QLocale().toString(created->toLocalTime(), QLocale::ShortFormat);
  else if (errorText)
    text = *errorText;
  else
    text = QStringLiteral("Error occurred");
  ui_->snapshotLabel->setText(text);
}

void SettingsStorageController::deleteLastCleaningDate() {
  // A date long past rather than none: the next full sync then runs the
  // clean-up, and the cloud mirror carries the date to the other machines.
  // The year 1 would be the classic choice, but the preferences file holds
  // dates from 1901 on only and would drop the write.
  Settings::shared().setSyncLastCleanDate(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
}

void SettingsStorageController::openSnapshots() {
  // Deleted on close; open() makes the sheet window-modal over the settings window.
  auto* sheet = new SettingsSnapshotController(this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

}  // namespace tidewell
