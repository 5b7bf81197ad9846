#pragma once

#include "platform/runtime/NotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

#include <QDialog>
class QLabel;
class QMessageBox;
class QProgressBar;

namespace tidewell {

class SheetPresenter;

// Turns the trouble and progress the sync engine and the restores report into
// sheets on the main window: the snapshot progress sheet, the deleted-data
// dialog, the full-storage warning, the sign-in warning and the two restore alerts.
class SyncAlerts : public QObject {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> closeFloatingWindows;
    // The lists and the article pane let go of their articles.
    std::function<void()> clearPanes;
    std::function<void()> resetIntroduction;
    std::function<void()> resyncAllAfterPurge;
  };

  SyncAlerts(QWidget* window, SheetPresenter& sheets, Actions actions, NotificationCenter& center);
  ~SyncAlerts() override;

  // The handlers, each safe to call on any thread; the window work runs on the main queue.
  void handleSnapshotNotification(const QString& name, const QVariant& object);
  void showDeletedZoneDialog(const QVariant& object);
  void showQuotaExceededWarning();
  void showDatabaseRestoreCompleted();
  void showDatabaseRestoreInterrupted(const QVariant& object);
  // The sync database refused this machine: how to mend it.
  void showCloudKitWarning();

  QDialog* progressSheet() const { return progress_; }

  // "Two minutes and thirty seconds" style text of a retry interval.
  static QString intervalText(qint64 seconds);

 private:
  void showProgress();
  QMessageBox* makeAlert(const QString& message, const QString& informative);

  QPointer<QWidget> window_;
  SheetPresenter& sheets_;
  Actions actions_;
  NotificationCenter& center_;
  std::vector<NotificationCenter::ObserverToken> observers_;
  QPointer<QDialog> progress_;
  QPointer<QLabel> progressLabel_;
};

}  // namespace tidewell
