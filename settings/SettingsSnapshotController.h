#pragma once

#include "platform/runtime/NotificationCenter.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class SettingsSnapshotController;
}

namespace tidewell {

// The Snapshots sheet of the Storage tab: the newest snapshot of the database in
// iCloud, with its deletion and the saving of a new one at once.
class SettingsSnapshotController : public QDialog {
  Q_OBJECT
 public:
  // What the sheet shows of a snapshot record; a fact the record lacks is none.
  struct Snapshot {
    QString recordName;
    std::optional<QDateTime> created;
    std::optional<QDateTime> stored;
    std::optional<qint64> size;
    std::optional<QString> device;
  };
  using ListReply = std::function<void(const std::optional<Snapshot>& snapshot, const std::optional<QString>& message,
                                       const std::optional<QString>& error)>;
  using DeleteReply = std::function<void(const std::optional<QString>& message, const std::optional<QString>& error)>;
  // The snapshot manager's work, installed by it; each reply may come on any thread.
  struct Services {
    std::function<void(ListReply)> fetchSnapshots;
    std::function<void(const QString& recordName, DeleteReply)> deleteSnapshot;
    // Whether the store holds no feed that reached iCloud, and whether the user
    // deleted the feed zone in iCloud.
    std::function<void(std::function<void(bool noFeed, bool zoneDeleted)>)> checkChannelZoneDeleted;
    // Queues the upload that skips the daily rule; it posts "snapshotUploadCompleted"
    // with its outcome, and calls `ended` (on any thread) once it has ended, also when
    // it was cancelled before it started and posted nothing.
    std::function<void(std::function<void()> ended)> startSnapshotUpload;
  };
  static void setServices(Services services);
  static Services services();

  static inline const QString noSnapshots = QStringLiteral("No snapshots available");

  explicit SettingsSnapshotController(QWidget* parent = nullptr);
  ~SettingsSnapshotController() override;

  Ui::SettingsSnapshotController& form() const { return *ui_; }
  const std::optional<QString>& shownRecord() const { return id_; }

  void loadSnapshot();
  bool showSnapshot(const std::optional<Snapshot>& snapshot);
  void deleteSnapshot();
  void save();
  void close();

 protected:
  void changeEvent(QEvent* event) override;

 signals:
  // An alert sheet was opened (for tests and pictures).
  void alertShown(const QString& message, const QString& informative);

 private:
  void clearSnapshotDetails();
  void startSnapshotUpload();
  void handleUploadCompleted(const QVariant& object);
  void resetUploadState();
  void showAlert(const QString& message, const QString& informative);
  void showError(const QString& text);
  void setSpinning(bool spinning);
  void applyDeleteColor();

  std::unique_ptr<Ui::SettingsSnapshotController> ui_;
  std::optional<QString> id_;
  std::optional<NotificationCenter::ObserverToken> token_;
};

}  // namespace tidewell
