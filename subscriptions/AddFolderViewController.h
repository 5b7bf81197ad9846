#pragma once

#include "platform/runtime/NotificationCenter.h"

#include <QDialog>
#include <QTimer>

#include <memory>

namespace Ui {
class AddFolderViewController;
}

namespace tidewell {

// Creates a folder from the typed title; the creation's answer closes the sheet or
// shows the refusal, after which the hint on moving feeds comes back.
class AddFolderViewController : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHintDelayMilliseconds = 2000;
  static inline const QString hint =
      QStringLiteral("Use 'Move to' in the context menu to move a feed to a new folder");

  explicit AddFolderViewController(QWidget* parentWindow);
  ~AddFolderViewController() override;

  void setTitleText(const QString& text);
  void saveTitle();
  bool saveEnabled() const;
  QString feedbackText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showHint();
  void applyFeedback(const QVariantMap& userInfo);

  std::unique_ptr<Ui::AddFolderViewController> ui_;
  QTimer hintTimer_;
  std::vector<NotificationCenter::ObserverToken> observers_;
};

}  // namespace tidewell
