#include "window/SheetPresenter.h"

#include <QDialog>

namespace tidewell {

SheetPresenter::SheetPresenter(QWidget* window) : QObject(window), window_(window) {}

bool SheetPresenter::present(QDialog* sheet, WhenBusy whenBusy) {
  if (!sheet) return false;
  if (hasSheet() || !waiting_.empty()) {
    if (whenBusy == WhenBusy::Drop) {
      sheet->deleteLater();
      return false;
    }
    waiting_.emplace_back(sheet);
    return true;
  }
  waiting_.emplace_back(sheet);
  showNext();
  return true;
}

void SheetPresenter::showNext() {
  while (!waiting_.empty() && waiting_.front().isNull()) waiting_.pop_front();
  if (waiting_.empty() || !window_) return;
  QDialog* sheet = waiting_.front();
  waiting_.pop_front();
  current_ = sheet;
  // A sheet wears its window's palette, so it is dark when the window's theme is.
  sheet->setAttribute(Qt::WA_WindowPropagation);
  sheet->setParent(window_, sheet->windowFlags() | Qt::Sheet);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (current_ == sheet) current_ = nullptr;
    sheet->deleteLater();
    QMetaObject::invokeMethod(this, &SheetPresenter::showNext, Qt::QueuedConnection);
  });
  sheet->open();
  emit sheetShown(sheet);
}

void SheetPresenter::endAllSheets() {
  for (QPointer<QDialog>& waiting : waiting_)
    if (waiting) waiting->deleteLater();
  waiting_.clear();
  if (current_) current_->reject();
}

}  // namespace tidewell
