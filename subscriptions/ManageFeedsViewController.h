#pragma once

#include "platform/runtime/NotificationCenter.h"
#include "refresh/SelectBackgroundAppRefreshOperation.h"

#include <QByteArray>
#include <QDialog>
#include <QSet>

#include <functional>

#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tidewell {

class Channel;

// Lists every subscription with its last update and a box that switches its
// new-article notifications; saves the touched boxes in one step and deletes the
// feeds the user picks after asking. Made once; every opening reloads from the store.
class ManageFeedsViewController : public QDialog {
  Q_OBJECT
 public:
  enum Column { subscriptionColumn, updatedColumn, notificationColumn };

  explicit ManageFeedsViewController(QWidget* parentWindow);
  ~ManageFeedsViewController() override;

  // "No subscriptions", "1 subscription", "N subscriptions".
  static QString statusText(int count);
  // The deletion question for the selected rows: its text and informative text.
  static std::pair<QString, QString> deletionQuestion(int count, const QString& title);

  // The rows as the saving operation takes them.
  std::vector<ChannelData> channelData() const;
  QStringList titles() const;
  QString statusLabelText() const;
  void setNotification(int row, bool on);
  // Every row on (true) or off.
  void changeSelection(bool on);
  // The selected rows only.
  void changeSelectedRows(bool on);
  // Fetches the icon of a feed that has none cached; the completion may run on
  // any thread, once. The program sets the icon manager's lookup; without one
  // rows without a cached icon stay without.
  using IconRetriever = std::function<void(
      Channel& feed, std::function<void(const std::optional<QByteArray>& bytes)> completion)>;
  void setIconRetriever(IconRetriever retriever);
  void selectRows(const QList<int>& rows);
  // Asks first; `confirmed` answers the question in place of the user (tests).
  void deleteFeed(std::optional<bool> confirmed = std::nullopt);
  void save();

 public slots:
  void loadSubscriptions();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void deleteRows(const QList<int>& rows);
  void updateStatus();
  QList<int> selectedRows() const;
  void retrieveIcon(Channel& feed);

  QTableWidget* table_;
  QLabel* statusLabel_;
  QPushButton* deleteButton_;
  QSet<QString> mutated_;
  IconRetriever iconRetriever_;
  NotificationCenter::ObserverToken snapshotObserver_ = 0;
};

}  // namespace tidewell
