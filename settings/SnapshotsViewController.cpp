/*
 * Builds a window-modal dialog that shows when this computer last uploaded a snapshot and, through
 * the fetcher from SettingsStorageController, when the newest stored snapshot was made. The fetch
 * answers asynchronously; its answer is moved to the main queue and dropped if the dialog has
 * meanwhile closed and deleted itself.
 */
#include "settings/SnapshotsViewController.h"

#include "platform/runtime/MainQueue.h"
#include "settings/SettingsStorageController.h"
#include "store/Settings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tidewell {

SnapshotsViewController::SnapshotsViewController(QWidget* parent)
    : QDialog(parent),
      lastUploadLabel_(new QLabel(this)),
      newestLabel_(new QLabel(this)),
      statusLabel_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Snapshots"));
  setWindowModality(Qt::WindowModal);
  // The dialog deletes itself on close, which is why the fetch answer below is guarded by a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  for (QLabel* label : {lastUploadLabel_, newestLabel_, statusLabel_}) label->setTextFormat(Qt::PlainText);
  statusLabel_->setWordWrap(true);

  const std::optional<QDateTime> lastUpload = Settings::shared().snapshotLastUpload();
  // A missing upload date reads "Never"; a present one is converted to local time and shown in the
  // locale's short format.
  lastUploadLabel_->setText(lastUpload ? QLocale().toString(lastUpload->toLocalTime(), QLocale::ShortFormat)
                                       : QStringLiteral("Never"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Last upload from this computer:"), lastUploadLabel_);
  form->addRow(QStringLiteral("Newest snapshot in iCloud:"), newestLabel_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* upload =
      buttons->addButton(QStringLiteral("Upload Snapshot Now"), QDialogButtonBox::ActionRole);
  QPushButton* remove =
      buttons->addButton(QStringLiteral("Delete Snapshot"), QDialogButtonBox::DestructiveRole);
  buttons->addButton(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  const auto fetcher = SettingsStorageController::snapshotFetcher();
  // Both action buttons start disabled and nothing in this constructor enables them; the status
  // text below gives the reason.
  upload->setEnabled(false);
  remove->setEnabled(false);
  if (fetcher) {
    newestLabel_->setText(QStringLiteral("Loading…"));
    QPointer<SnapshotsViewController> self(this);
    // The callback carries either a creation date or an error text; with neither, the label falls
    // back to "Error occurred".
    fetcher([self](std::optional<QDateTime> created, std::optional<QString> errorText) {
      MainQueue::async([self, created, errorText] {
        if (!self) return;
        self->newestLabel_->setText(created ? QLocale().toString(created->toLocalTime(), QLocale::ShortFormat)
                                            : errorText.value_or(QStringLiteral("Error occurred")));
      });
    });
  } else {
    // Without a fetcher no request is made, so the label never passes through "Loading…".
    newestLabel_->setText(QStringLiteral("Unknown"));
  }
  statusLabel_->setText(
      QStringLiteral("Uploading and deleting snapshots need iCloud snapshot support, which this version does "
                     "not include yet."));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(statusLabel_);
  layout->addWidget(buttons);
}

}  // namespace tidewell
