#pragma once

#include <QMessageBox>
#include <QString>

namespace tidewell {

// An alert as the sheets show one: window-modal on its owner, texts shown as
// plain text, gone once answered. The caller adds buttons and calls open().
QMessageBox* makeSheetAlert(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                            const QString& informativeText = QString());

}  // namespace tidewell
