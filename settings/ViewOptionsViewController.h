#pragma once

#include "platform/objectstore/ObjectID.h"
#include "platform/runtime/NotificationCenter.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tidewell {

// The sheet in which the user picks how one feed's articles are shown: a view
// mode with its options, kept on the feed (0 follows the Reading tab's default).
// After Save or Reset "primaryViewChanged" is posted with the feed's address
// ("x-coredata://…") as object.
class ViewOptionsViewController : public QDialog {
  Q_OBJECT

 public:
  struct Feed {
    QString title;
    qint64 primary = 0;
  };
  // Reading and writing the feed's stored view mode; the writer runs on a
  // worker and answers an error text when the store refused the change.
  struct FeedStore {
    std::function<std::optional<Feed>(const ObjectID& channelID)> load;
    std::function<std::optional<QString>(const ObjectID& channelID, qint64 primary)> save;
  };
  // The store's own, unless a test puts another in place.
  static void setFeedStore(std::optional<FeedStore> store);

  explicit ViewOptionsViewController(QWidget* parent = nullptr);
  ~ViewOptionsViewController() override;

  void setChannelID(const ObjectID& channelID);
  void setOverruled(bool overruled);

  qint64 storedView() const { return storedView_; }
  qint64 primaryView() const { return primaryView_; }
  static qint64 effectiveDefault();

  QComboBox* primaryPopUp() const { return primaryPopUp_; }
  QCheckBox* optimizationCheckBox() const { return optimization_; }
  QCheckBox* javaScriptCheckBox() const { return javaScript_; }
  QCheckBox* privateCheckBox() const { return private_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* resetButton() const { return reset_; }

  void save();
  void reset();

 signals:
  // A save or reset ended; `error` is empty on success.
  void stored(const QString& error);

 private:
  void load();
  void configure();
  void updateRows();
  void computePrimaryView();
  void updateButtons();
  void write(qint64 primary, bool closeAfterwards);
  void showFailure(const QString& error);

  std::optional<ObjectID> channelID_;
  qint64 storedView_ = 0;
  qint64 primaryView_ = 1;
  bool overruled_ = false;
  bool writing_ = false;
  QLabel* titleField_;
  QLabel* imageView_;
  QComboBox* primaryPopUp_;
  QCheckBox* optimization_;
  QCheckBox* javaScript_;
  QCheckBox* private_;
  QLabel* currentViewRow_;
  QPushButton* save_;
  QPushButton* reset_;
  NotificationCenter::ObserverToken defaultObserver_ = 0;
};

}  // namespace tidewell
