#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

namespace Ui {
class SettingsSharingLoginViewController;
}

namespace tidewell {

class IntegrationInstapaper;

// The sheet that takes an account name and a password for a read-later service
// that logs in with them. It closes when the service reports success and shows the
// service's error otherwise. The password is never kept: its field hides the text
// and is emptied as soon as the password has been handed on.
class SettingsSharingLoginViewController : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsSharingLoginViewController(IntegrationInstapaper* service, QWidget* parent = nullptr);
  ~SettingsSharingLoginViewController() override;

  void login();

 private:
  std::unique_ptr<Ui::SettingsSharingLoginViewController> ui_;
  QPointer<IntegrationInstapaper> service_;
};

}  // namespace tidewell
