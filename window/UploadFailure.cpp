/*
 * Sets a message box's icon and heading from needsLogin, naming the destination only in the login
 * case; the informative text is always the failure's text.
 */
#include "window/UploadFailure.h"

#include <QMessageBox>

namespace tidewell {

void UploadFailure::describe(QMessageBox& alert, const QString& destination) const {
  if (needsLogin) {
    alert.setIcon(QMessageBox::Information);
    alert.setText(QStringLiteral("Not logged in to %1").arg(destination));
  } else {
    alert.setIcon(QMessageBox::Critical);
    alert.setText(QStringLiteral("Something went wrong"));
  }
  alert.setInformativeText(text);
}

}  // namespace tidewell
