#include "window/ProgressController.h"

#include "ui_ProgressController.h"

namespace tidewell {

ProgressController::ProgressController(QWidget* window)
    : QDialog(window), ui_(std::make_unique<Ui::ProgressController>()) {
  ui_->setupUi(this);
  setWindowModality(Qt::WindowModal);
}

ProgressController::~ProgressController() = default;

QProgressBar* ProgressController::indicator() const {
  return ui_->indicator;
}
QLabel* ProgressController::label() const {
  return ui_->label;
}

void ProgressController::begin(const QString& message) {
  ui_->label->setText(message);
  ui_->indicator->setRange(0, 0);
  open();
}

void ProgressController::end() {
  ui_->indicator->setRange(0, 1);
  accept();
}

}  // namespace tidewell
