#pragma once

#include "platform/runtime/NotificationCenter.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace Ui {
class RenameViewController;
}

namespace tidewell {

class Category;
class Channel;
class ManagedObject;

// Renames one feed or one folder. A feed is renamed at once; a folder rename is
// checked by its operation, whose answer closes the sheet or shows the refusal.
class RenameViewController : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWarningMilliseconds = 4000;

  explicit RenameViewController(QWidget* parentWindow);
  ~RenameViewController() override;

  // A feed or a folder of the view context; a folder when it is both.
  void setSource(ManagedObject* source);
  // Whether the typed title may be saved over `oldTitle`.
  static bool canSave(const QString& text, const std::optional<QString>& oldTitle);

  void setTitleText(const QString& text);
  void saveTitle();
  bool saveEnabled() const;
  QString feedbackText() const;
  QString originalTitleText() const;

 private:
  void updateSaveButton();
  void applyFeedback(const QVariantMap& userInfo);

  std::unique_ptr<Ui::RenameViewController> ui_;
  QPointer<Channel> channel_;
  QPointer<Category> category_;
  std::optional<QString> oldTitle_;
  QTimer warningTimer_;
  std::vector<NotificationCenter::ObserverToken> observers_;
};

}  // namespace tidewell
