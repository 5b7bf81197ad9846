#pragma once

#include <QPointer>
#include <QWidget>

#include <deque>

#include <QDialog>
class QMessageBox;

namespace tidewell {

// Window-modal sheets on one window, one at a time and never through a nested
// event loop: a sheet opens with open(), and one that arrives while another is
// up is either dropped (the sync alerts that only matter now) or waits its turn.
class SheetPresenter : public QObject {
  Q_OBJECT
 public:
  enum class WhenBusy { Drop, Queue };

  explicit SheetPresenter(QWidget* window);

  bool hasSheet() const { return !current_.isNull(); }
  QDialog* currentSheet() const { return current_; }
  // Takes ownership; the sheet is deleted once it has closed.
  bool present(QDialog* sheet, WhenBusy whenBusy);
  // Closes the sheet that is up (rejecting it) and every waiting one.
  void endAllSheets();

 signals:
  void sheetShown(QDialog* sheet);

 private:
  void showNext();

  QPointer<QWidget> window_;
  QPointer<QDialog> current_;
  std::deque<QPointer<QDialog>> waiting_;
};

}  // namespace tidewell
