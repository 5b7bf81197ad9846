/*
 * A modal sheet that shows the single snapshot held in the sync database and lets the user delete
 * it or upload a new one, through a Services bundle installed by setServices. Service callbacks
 * may run on any thread, so each one moves to MainQueue::async, and a QPointer makes late answers
 * to a destroyed sheet do nothing. Saving runs in three steps: checkChannelZoneDeleted decides
 * whether an upload may start, startSnapshotUpload observes the completion notification and starts
 * the upload, and handleUploadCompleted takes the first answer and reloads a second later. id_
 * names the shown snapshot for deleteSnapshot; token_ is the observer, set only while an upload is
 * pending.
 */
#include "settings/SettingsSnapshotController.h"

#include "platform/runtime/MainQueue.h"
#include "refresh/SyncManager.h"
#include "settings/InstalledHook.h"
#include "settings/SettingsStorageController.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "ui_SettingsSnapshotController.h"

#include <QEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QTimer>

namespace tidewell {
namespace {

// Empty until setServices is called; each action checks for the member it needs before using it.
InstalledHook<SettingsSnapshotController::Services> installedServices;

// Observed only during an upload; a QString object on it is treated as the failure text.
const QString uploadCompletedNotification = QStringLiteral("snapshotUploadCompleted");
// Gives the new record time to appear before the sheet reloads.
constexpr int kReloadAfterUploadMilliseconds = 1000;

// Short date and time, with "Today" and "Yesterday" for the nearest days.
QString relativeDateText(const QDateTime& when) {
  const QLocale locale;
  const QDateTime local = when.toLocalTime();
  // A time stamped yesterday evening reads "Yesterday, " plus the locale's short time; anything
  // older gets the full short date and time.
  const QDate today = QDate::currentDate();
  const QString time = locale.toString(local.time(), QLocale::ShortFormat);
  if (local.date() == today) return QStringLiteral("Today, ") + time;
  if (local.date() == today.addDays(-1)) return QStringLiteral("Yesterday, ") + time;
  return locale.toString(local, QLocale::ShortFormat);
}

}  // namespace

// Sheets already open read the services again on each action, so a later install takes effect on
// the next load, delete or save.
void SettingsSnapshotController::setServices(Services services) { installedServices.set(std::move(services)); }
SettingsSnapshotController::Services SettingsSnapshotController::services() { return installedServices.get(); }

// Delete stays disabled until a snapshot loads and sets id_; the first load starts at once.
SettingsSnapshotController::SettingsSnapshotController(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SettingsSnapshotController>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("snapshotsSheet"));
  setWindowModality(Qt::WindowModal);
  ui_->refreshButton->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh"),
                                               style()->standardIcon(QStyle::SP_BrowserReload)));
  // Applied once here; changeEvent repeats it when the palette changes.
  applyDeleteColor();
  connect(ui_->refreshButton, &QPushButton::clicked, this, &SettingsSnapshotController::loadSnapshot);
  connect(ui_->deleteButton, &QPushButton::clicked, this, &SettingsSnapshotController::deleteSnapshot);
  connect(ui_->saveButton, &QPushButton::clicked, this, &SettingsSnapshotController::save);
  connect(ui_->closeButton, &QPushButton::clicked, this, &SettingsSnapshotController::close);
  ui_->deleteButton->setEnabled(false);
  setSpinning(false);
  loadSnapshot();
}

SettingsSnapshotController::~SettingsSnapshotController() {
  if (token_) NotificationCenter::defaultCenter().removeObserver(*token_);
}

// The destructive button reads red, a lighter red on a dark window.
void SettingsSnapshotController::applyDeleteColor() {
  // Window lightness runs from 0 to 255, so anything below 128 counts as dark.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  ui_->deleteButton->setStyleSheet(
      QStringLiteral("QPushButton:enabled { color: %1; }").arg(dark ? QStringLiteral("#ff7a70") : QStringLiteral("#c62828")));
}

void SettingsSnapshotController::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyDeleteColor();
}

void SettingsSnapshotController::setSpinning(bool spinning) { ui_->progressIndicator->setVisible(spinning); }

// Every label shows the loading text and id_ is cleared first, so a delete pressed while loading
// does nothing. Without fetchSnapshots, saving is disabled as well.
void SettingsSnapshotController::loadSnapshot() {
  for (QLabel* label : {ui_->createdLabel, ui_->storedLabel, ui_->deviceLabel, ui_->sizeLabel})
    label->setText(QStringLiteral("Loading…"));
  id_.reset();
  const Services installed = services();
  if (!installed.fetchSnapshots) {
    ui_->createdLabel->setText(QStringLiteral("Sync database not available"));
    clearSnapshotDetails();
    ui_->saveButton->setEnabled(false);
    return;
  }
  setSpinning(true);
  QPointer<SettingsSnapshotController> self(this);
  installed.fetchSnapshots([self](const std::optional<Snapshot>& snapshot, const std::optional<QString>& message,
                                  const std::optional<QString>& error) {
    MainQueue::async([self, snapshot, message, error] {
      if (!self) return;
      // A snapshot missing any required field counts as none. An error then takes precedence over
      // a message, and the created label carries the text.
      if (self->showSnapshot(snapshot)) {
        self->id_ = snapshot->recordName;
        self->ui_->deleteButton->setEnabled(true);
      } else if (error) {
        self->ui_->createdLabel->setText(noSnapshots);
        self->clearSnapshotDetails();
      } else if (message) {
        self->ui_->createdLabel->setText(*message);
        self->clearSnapshotDetails();
      }
      self->setSpinning(false);
    });
  });
}

// The creation date, storage date and size are required; the device is optional.
bool SettingsSnapshotController::showSnapshot(const std::optional<Snapshot>& snapshot) {
  if (!snapshot || !snapshot->created || !snapshot->size || !snapshot->stored) return false;
  ui_->createdLabel->setText(relativeDateText(*snapshot->created));
  ui_->storedLabel->setText(relativeDateText(*snapshot->stored));
  ui_->sizeLabel->setText(QLocale().formattedDataSize(*snapshot->size));
  ui_->deviceLabel->setText(snapshot->device.value_or(QString()));
  // Records that name no device show no device line at all.
  ui_->deviceCaption->setVisible(snapshot->device.has_value());
  ui_->deviceLabel->setVisible(snapshot->device.has_value());
  return true;
}

// The created label is left alone because callers have just put a message there.
void SettingsSnapshotController::clearSnapshotDetails() {
  for (QLabel* label : {ui_->storedLabel, ui_->deviceLabel, ui_->sizeLabel}) label->clear();
  ui_->deleteButton->setEnabled(false);
}

// A no-op without a shown snapshot or the service. Whatever the answer, the sheet reloads; the
// alert prefers the message over the error.
void SettingsSnapshotController::deleteSnapshot() {
  const Services installed = services();
  if (!id_ || !installed.deleteSnapshot) return;
  setSpinning(true);
  ui_->uploadLabel->setText(QStringLiteral("Deleting snapshot…"));
  QPointer<SettingsSnapshotController> self(this);
  installed.deleteSnapshot(*id_, [self](const std::optional<QString>& message, const std::optional<QString>& error) {
    MainQueue::async([self, message, error] {
      if (!self) return;
      self->ui_->uploadLabel->clear();
      self->setSpinning(false);
      self->loadSnapshot();
      if (message)
        self->showError(*message);
      else if (error)
        self->showError(*error);
    });
  });
}

// Save stays disabled until resetUploadState, so a second upload cannot start while one is
// pending.
void SettingsSnapshotController::save() {
  const Services installed = services();
  if (!installed.checkChannelZoneDeleted || !installed.startSnapshotUpload) return;
  setSpinning(true);
  ui_->uploadLabel->setText(QStringLiteral("Inspecting the sync database…"));
  ui_->saveButton->setEnabled(false);
  QPointer<SettingsSnapshotController> self(this);
  // The check's callback may run on any thread, so each branch hops to the main queue; only the
  // deleted-zone notification is posted from the callback's own thread.
  installed.checkChannelZoneDeleted([self](bool noFeed, bool zoneDeleted) {
    if (noFeed) {
      MainQueue::async([self] {
        if (!self) return;
        self->showAlert(QStringLiteral("Current database cannot be uploaded as snapshot"),
                        QStringLiteral("The database does not contain any feeds"));
        self->resetUploadState();
      });
    } else if (zoneDeleted) {
      // The main window asks the user what to do about the deleted data.
      NotificationCenter::defaultCenter().post(SyncManager::userDeletedCloudContainer);
      MainQueue::async([self] {
        if (self) self->resetUploadState();
      });
    } else {
      MainQueue::async([self] {
        if (self) self->startSnapshotUpload();
      });
    }
  });
}

// Any previous observer is removed so only one is ever registered. Registering before the upload
// starts means a fast completion notification is not missed.
void SettingsSnapshotController::startSnapshotUpload() {
  ui_->uploadLabel->setText(QStringLiteral("Saving data snapshot to the sync database…"));
  if (token_) NotificationCenter::defaultCenter().removeObserver(*token_);
  QPointer<SettingsSnapshotController> self(this);
  token_ = NotificationCenter::defaultCenter().addObserver(
      uploadCompletedNotification, QVariant(), [self](const Notification& note) {
        const QVariant object = note.object();
        MainQueue::async([self, object] {
          if (self) self->handleUploadCompleted(object);
        });
      });
  // If the upload's own completion arrives while token_ is still set, no notification came, and an
  // empty QVariant stands for the result.
  services().startSnapshotUpload([self] {
    MainQueue::async([self] {
      // Still waiting for the notification: the upload ended without one.
      if (self && self->token_) self->handleUploadCompleted(QVariant());
    });
  });
}

// Clearing token_ stops the other source of the answer from running this a second time.
void SettingsSnapshotController::handleUploadCompleted(const QVariant& object) {
  // The first answer of the upload counts: the saved record, or why it failed.
  if (token_) {
    NotificationCenter::defaultCenter().removeObserver(*token_);
    token_.reset();
  }
  // Only a string counts as a failure; it is logged when logging is enabled and shown in an alert.
  // Any other object, including the empty fallback, shows nothing.
  if (object.typeId() == QMetaType::QString) {
    if (Settings::shared().defaultEnableLogging()) StorageCommon::log(object.toString());
    showError(object.toString());
  }
  QPointer<SettingsSnapshotController> self(this);
  QTimer::singleShot(kReloadAfterUploadMilliseconds, this, [self] {
    if (!self) return;
    self->resetUploadState();
    self->loadSnapshot();
  });
}

// Undoes what save and startSnapshotUpload changed: the spinner, the status line and the disabled
// save button.
void SettingsSnapshotController::resetUploadState() {
  setSpinning(false);
  ui_->uploadLabel->clear();
  ui_->saveButton->setEnabled(true);
}

// While the sheet is hidden, nothing is shown and alertShown is not emitted.
void SettingsSnapshotController::showAlert(const QString& message, const QString& informative) {
  if (!isVisible()) return;
  auto* alert = new QMessageBox(this);
  alert->setObjectName(QStringLiteral("snapshotAlert"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setTextFormat(Qt::PlainText);
  alert->setText(message);
  alert->setInformativeText(informative);
  alert->addButton(QMessageBox::Ok);
  alert->open();
  emit alertShown(message, informative);
}

void SettingsSnapshotController::showError(const QString& text) {
  showAlert(QStringLiteral("Something went wrong"), text);
}

// A parent storage pane refreshes its snapshot date before the sheet is accepted; any other parent
// is skipped.
void SettingsSnapshotController::close() {
  if (auto* storage = qobject_cast<SettingsStorageController*>(parentWidget())) storage->loadSnapshotDate();
  accept();
}

}  // namespace tidewell
