#pragma once

#include <QDialog>

class QLabel;

namespace tidewell {

// The Snapshots sheet of the Storage tab. Uploading and deleting snapshots
// need the snapshot manager; until it is installed the sheet shows what is
// known (the last upload from this computer, the newest snapshot) and says so.
class SnapshotsViewController : public QDialog {
  Q_OBJECT

 public:
  explicit SnapshotsViewController(QWidget* parent = nullptr);

  QLabel* statusLabel() const { return statusLabel_; }

 private:
  QLabel* lastUploadLabel_;
  QLabel* newestLabel_;
  QLabel* statusLabel_;
};

}  // namespace tidewell
