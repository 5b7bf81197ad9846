#pragma once

#include "platform/runtime/NotificationCenter.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class RestoreController;
}

namespace tidewell {

class RestoreManager;
class RestoreStepController;

// The restore wizard: a sheet that introduces the restore, lets the user choose
// a backup, shows what the restore will do, starts it and follows its
// "restoreEvent" texts until "CLOSE" closes it or an "Error: " text stays on its
// last page.
class RestoreController : public QDialog {
  Q_OBJECT
 public:
  // `manager` none: the program's.
  explicit RestoreController(QWidget* parent = nullptr, RestoreManager* manager = nullptr);
  ~RestoreController() override;

  // Opens the wizard as a sheet on the window.
  static RestoreController* present(QWidget* window);

  Ui::RestoreController& form() const { return *ui_; }
  int selectedPage() const;
  int pageCount() const;
  RestoreStepController* stepController(int page) const;

  void next();
  void previous();
  void cancel();
  void showHelp();
  // The open panel as a sheet; a confirmed choice goes to chooseBackup.
  void selectBackup();
  void chooseBackup(const QString& path);
  void updateButtons();
  void applyRestoreEvent(const QVariant& object);

  // What reaching the last page starts; by default the manager's restore.
  void setRestoreStarter(std::function<void()> starter) { starter_ = std::move(starter); }

 private:
  void showPage(int page);

  std::unique_ptr<Ui::RestoreController> ui_;
  RestoreManager* manager_;
  std::vector<RestoreStepController*> steps_;
  std::function<void()> starter_;
  NotificationCenter::ObserverToken observer_{};
};

}  // namespace tidewell
