#include "window/SyncAlerts.h"

#include "window/SheetPresenter.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/SyncManager.h"
#include "store/Settings.h"

#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tidewell {

namespace {

const QString snapshotRestoreStart = QStringLiteral("snapshotRestoreStart");
const QString snapshotRestoreProgress = QStringLiteral("snapshotRestoreProgress");
const QString snapshotRestoreCompleted = QStringLiteral("snapshotRestoreCompleted");
const QString purgeConfirmedKey = QStringLiteral("syncChannelZonePurgeConfirmed");

QString unitText(qint64 value, const char* singular, const char* plural) {
  return QStringLiteral("%1 %2").arg(value).arg(QLatin1String(value == 1 ? singular : plural));
}

}  // namespace

SyncAlerts::SyncAlerts(QWidget* window, SheetPresenter& sheets, Actions actions, NotificationCenter& center)
    : QObject(window), window_(window), sheets_(sheets), actions_(std::move(actions)), center_(center) {
  auto observe = [this](const QString& name, std::function<void(const Notification&)> block) {
    observers_.push_back(center_.addObserver(name, QVariant(), std::move(block)));
  };
  for (const QString& name : {snapshotRestoreStart, snapshotRestoreProgress, snapshotRestoreCompleted})
    observe(name,
            [this](const Notification& note) { handleSnapshotNotification(note.name(), note.object()); });
  observe(SyncManager::userDeletedCloudContainer,
          [this](const Notification& note) { showDeletedZoneDialog(note.object()); });
  observe(SyncManager::quotaExceededNotification,
          [this](const Notification&) { showQuotaExceededWarning(); });
  observe(QStringLiteral("showCloudKitWarning"), [this](const Notification&) { showCloudKitWarning(); });
  observe(QStringLiteral("databaseRestoreCompleted"),
          [this](const Notification&) { showDatabaseRestoreCompleted(); });
  observe(QStringLiteral("databaseRestoreInterrupted"),
          [this](const Notification& note) { showDatabaseRestoreInterrupted(note.object()); });
}

SyncAlerts::~SyncAlerts() {
  for (auto token : observers_) center_.removeObserver(token);
}

QMessageBox* SyncAlerts::makeAlert(const QString& message, const QString& informative) {
  auto* alert = new QMessageBox(window_);
  alert->setTextFormat(Qt::PlainText);
  alert->setText(message);
  alert->setInformativeText(informative);
  return alert;
}

void SyncAlerts::handleSnapshotNotification(const QString& name, const QVariant& object) {
  QPointer<SyncAlerts> self(this);
  MainQueue::async([self, name, object] {
    if (!self) return;
    if (name == snapshotRestoreStart) {
      if (self->actions_.closeFloatingWindows) self->actions_.closeFloatingWindows();
      self->sheets_.endAllSheets();
      self->showProgress();
      if (self->actions_.clearPanes) self->actions_.clearPanes();
    } else if (name == snapshotRestoreProgress) {
      if (object.typeId() == QMetaType::QString && self->progressLabel_)
        self->progressLabel_->setText(object.toString());
    } else if (self->progress_) {
      self->progress_->accept();
    }
  });
}

void SyncAlerts::showProgress() {
  if (progress_) return;
  auto* sheet = new QDialog;
  sheet->setObjectName(QStringLiteral("progressSheet"));
  auto* layout = new QVBoxLayout(sheet);
  auto* label = new QLabel(QStringLiteral("Downloading snapshot…"), sheet);
  label->setTextFormat(Qt::PlainText);
  auto* indicator = new QProgressBar(sheet);
  indicator->setRange(0, 0);  // busy
  layout->addWidget(label);
  layout->addWidget(indicator);
  progress_ = sheet;
  progressLabel_ = label;
  sheets_.present(sheet, SheetPresenter::WhenBusy::Queue);
}

void SyncAlerts::showDeletedZoneDialog(const QVariant& object) {
  UserDefaults& defaults = UserDefaults::standard();
  if (defaults.boolForKey(purgeConfirmedKey)) return;
  // Off at once, so that no further sync touches the missing data.
  Settings::shared().setDefaultUseCloudKit(false);
  const std::optional<QDateTime> resetDate =
      object.typeId() == QMetaType::QDateTime ? std::optional(object.toDateTime()) : std::nullopt;
  QPointer<SyncAlerts> self(this);
  MainQueue::async([self, resetDate] {
    if (!self || !self->window_ || self->sheets_.hasSheet()) return;
    QMessageBox* alert = self->makeAlert(
        QStringLiteral("Tidewell data has been %1 in the sync database").arg(resetDate ? "reset" : "deleted"),
        QStringLiteral(
            "\nChoose ‘Disable Syncing’ if this was unintentional. Consider to backup the local "
            "database in the Advanced section of the Tidewell Preferences.\n\nChoosing ‘Clear Local "
            "Database’ will sync the local database with the sync database. This will result in deletion of "
            "all "
            "local feeds and articles."));
    alert->setObjectName(QStringLiteral("deletedZoneAlert"));
    alert->setIcon(QMessageBox::Critical);
    QPushButton* clear =
        alert->addButton(QStringLiteral("Clear Local Database"), QMessageBox::DestructiveRole);
    QPushButton* disable = alert->addButton(QStringLiteral("Disable Syncing"), QMessageBox::RejectRole);
    clear->setObjectName(QStringLiteral("clearLocalDatabase"));
    // Enter or Escape must never throw the local articles away.
    alert->setDefaultButton(disable);
    alert->setEscapeButton(disable);
    QObject::connect(alert, &QMessageBox::buttonClicked, self,
                     [self, clear, resetDate](QAbstractButton* button) {
                       if (!self || button != clear) return;
                       NotificationCenter::defaultCenter().post(QStringLiteral("snapshotRestorePrepare"));
                       UserDefaults::standard().setBool(true, purgeConfirmedKey);
                       Settings& settings = Settings::shared();
                       settings.setDefaultUseCloudKit(true);
                       settings.setSnapshotLastUpload(std::nullopt);
                       if (self->actions_.resetIntroduction) self->actions_.resetIntroduction();
                       if (self->actions_.clearPanes) self->actions_.clearPanes();
                       if (self->actions_.resyncAllAfterPurge) self->actions_.resyncAllAfterPurge();
                       if (resetDate) settings.setSyncLastZonesCreation(*resetDate);
                     });
    self->sheets_.present(alert, SheetPresenter::WhenBusy::Drop);
  });
}

void SyncAlerts::showQuotaExceededWarning() {
  if (!Settings::shared().defaultUseCloudKit()) return;
  QPointer<SyncAlerts> self(this);
  MainQueue::async([self] {
    if (!self || !self->window_) return;
    Settings::shared().setDefaultUseCloudKit(false);
    QMessageBox* alert = self->makeAlert(
        QStringLiteral("The sync database is full"),
        QStringLiteral(
            "To protect your data, sync has been switched off.\n\nAsk the administrator of the sync "
            "database server for more space, or free some. Switch sync on in Tidewell's Settings when the "
            "sync database has room again."));
    alert->setObjectName(QStringLiteral("quotaAlert"));
    alert->setIcon(QMessageBox::Critical);
    alert->addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    self->sheets_.present(alert, SheetPresenter::WhenBusy::Queue);
  });
}

void SyncAlerts::showCloudKitWarning() {
  QPointer<SyncAlerts> self(this);
  MainQueue::async([self] {
    if (!self || !self->window_) return;
    QMessageBox* alert = self->makeAlert(
        QStringLiteral("Sign in to the sync database"),
        QStringLiteral("Sign in to the sync database to synchronize your news feeds. Open Settings, choose "
                       "Syncing and check the sync database: for a PostgreSQL server, its address, "
                       "user and password, and that the server runs."));
    alert->setObjectName(QStringLiteral("syncSignInAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setDefaultButton(alert->addButton(QMessageBox::Ok));
    // Every account check that finds no account posts again: one sheet is enough.
    self->sheets_.present(alert, SheetPresenter::WhenBusy::Drop);
  });
}

void SyncAlerts::showDatabaseRestoreCompleted() {
  QPointer<SyncAlerts> self(this);
  MainQueue::async([self] {
    if (!self || !self->window_ || self->sheets_.hasSheet()) return;
    const QString informative =
        Settings::shared().defaultUseCloudKit()
            ? QStringLiteral("Please perform 'Resync All' on all your other devices with Tidewell.")
            : QString();
    QMessageBox* alert = self->makeAlert(QStringLiteral("Database restore completed!"), informative);
    alert->setObjectName(QStringLiteral("restoreCompletedAlert"));
    alert->setIcon(QMessageBox::Information);
    alert->addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    alert->addButton(QMessageBox::Help);
    self->sheets_.present(alert, SheetPresenter::WhenBusy::Drop);
  });
}

void SyncAlerts::showDatabaseRestoreInterrupted(const QVariant& object) {
  bool isNumber = false;
  const double seconds = object.toDouble(&isNumber);
  if (!isNumber || object.typeId() == QMetaType::QString) return;
  QPointer<SyncAlerts> self(this);
  MainQueue::async([self, seconds] {
    if (!self || !self->window_ || self->sheets_.hasSheet()) return;
    QString interval = intervalText(qint64(seconds));
    if (interval.isEmpty()) interval = QStringLiteral("some minutes");
    QMessageBox* alert = self->makeAlert(
        QStringLiteral("Database restore procedure has been interrupted by the sync database"),
        QStringLiteral(
            "The sync database reported one or more errors.\nThis may be caused by sync traffic "
            "from other devices running Tidewell.\n\nComplete the restore procedure manually via menu "
            "File > Sync, after %1.")
            .arg(interval));
    alert->setObjectName(QStringLiteral("restoreInterruptedAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    alert->addButton(QMessageBox::Help);
    self->sheets_.present(alert, SheetPresenter::WhenBusy::Drop);
  });
}

QString SyncAlerts::intervalText(qint64 seconds) {
  if (seconds <= 0) return {};
  QStringList parts;
  if (seconds / 3600) parts << unitText(seconds / 3600, "hour", "hours");
  if ((seconds % 3600) / 60) parts << unitText((seconds % 3600) / 60, "minute", "minutes");
  if (seconds % 60) parts << unitText(seconds % 60, "second", "seconds");
  if (parts.size() == 1) return parts.first();
  const QString last = parts.takeLast();
  return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

}  // namespace tidewell
