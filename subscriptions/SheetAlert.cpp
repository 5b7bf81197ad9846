/*
 * Builds the shared sheet alert; an empty informative text is left unset rather than set to
 * nothing.
 */
#include "subscriptions/SheetAlert.h"

namespace tidewell {

QMessageBox* makeSheetAlert(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                            const QString& informativeText) {
  auto* alert = new QMessageBox(owner);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setIcon(icon);
  alert->setTextFormat(Qt::PlainText);
  alert->setText(text);
  if (!informativeText.isEmpty()) alert->setInformativeText(informativeText);
  return alert;
}

}  // namespace tidewell
