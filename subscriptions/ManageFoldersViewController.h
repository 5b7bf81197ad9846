#pragma once

#include "platform/runtime/NotificationCenter.h"

#include <QDialog>

#include <vector>

class QListWidget;
class QPushButton;

namespace tidewell {

// Lists the folders and deletes the empty one the user picks. Made once and shown
// again; it listens to the store's answers only while it is shown.
class ManageFoldersViewController : public QDialog {
  Q_OBJECT
 public:
  explicit ManageFoldersViewController(QWidget* parentWindow);
  ~ManageFoldersViewController() override;

  // The folders by title, each with whether it holds no feed.
  void loadFolders();
  QStringList folderTitles() const;
  void selectFolder(const QString& title);
  bool deleteEnabled() const;
  void deleteFolder();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateDeleteButton();
  void applyFeedback(const QVariantMap& userInfo);
  void stopObserving();

  QListWidget* list_;
  QPushButton* deleteButton_;
  std::vector<NotificationCenter::ObserverToken> observers_;
};

}  // namespace tidewell
