/*
 * Runs the login sheet. login() checks the account name, empties the password field, disables the
 * button and hands the credentials to the service. The service's reply is carried back to the
 * application's thread through qApp, and a QPointer skips the reply if the sheet is already gone.
 */
#include "integrations/SettingsSharingLoginViewController.h"

#include "integrations/IntegrationInstapaper.h"
#include "ui_SettingsSharingLoginViewController.h"

namespace tidewell {

SettingsSharingLoginViewController::SettingsSharingLoginViewController(IntegrationInstapaper* service,
                                                                       QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SettingsSharingLoginViewController>()), service_(service) {
  ui_->setupUi(this);
  setWindowModality(Qt::WindowModal);
  // With no service, the title stays empty and login() stops after checking the account name.
  if (service) ui_->serviceField->setText(service->title());
  connect(ui_->loginButton, &QPushButton::clicked, this, &SettingsSharingLoginViewController::login);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

SettingsSharingLoginViewController::~SettingsSharingLoginViewController() = default;

void SettingsSharingLoginViewController::login() {
  const QString account = ui_->accountField->text();
  if (account.isEmpty()) {
    ui_->feedbackField->setText(QStringLiteral("Enter an account name"));
    return;
  }
  if (!service_) return;
  QString password = ui_->passwordField->text();
  ui_->passwordField->clear();
  // Disabled so that a second login cannot start while one is running; it is enabled again when
  // the reply arrives.
  ui_->loginButton->setEnabled(false);
  ui_->feedbackField->clear();
  QPointer<SettingsSharingLoginViewController> sheet(this);
  service_->loginWithAccount(account, password, [sheet](const std::optional<Error>& error) {
    // The reply may come on another thread. Using qApp as the context makes the lambda run on the
    // application's thread.
    QMetaObject::invokeMethod(qApp, [sheet, error] {
      // The sheet may have been closed and deleted before the reply arrived.
      if (!sheet) return;
      sheet->ui_->loginButton->setEnabled(true);
      if (!error) {
        sheet->accept();
        return;
      }
      sheet->ui_->feedbackField->setText(error->localizedDescription);
    });
  });
  // Overwrites this function's copy of the password with zeros once it has been handed on.
  password.fill(QChar(0));
}

}  // namespace tidewell
