#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;

namespace Ui {
class ProgressController;
}

namespace tidewell {

// A window-modal sheet with a busy indicator and one line of text, shown while
// long work runs ("Collecting images…", "Downloading snapshot…").
class ProgressController : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressController(QWidget* window);
  ~ProgressController() override;

  QProgressBar* indicator() const;
  QLabel* label() const;

  // Shows the sheet on its window with the message; end() takes it away.
  void begin(const QString& message);
  void end();

 private:
  std::unique_ptr<Ui::ProgressController> ui_;
};

}  // namespace tidewell
