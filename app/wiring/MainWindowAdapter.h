#pragma once

#include "app/MainWindowHost.h"

#include <memory>

namespace tidewell {

class WindowController;

// The main window as the shell sees it: the shell sits below the window layer, so
// the program hands it the window controller behind the shell's own interface.
class MainWindowAdapter : public MainWindowHost {
 public:
  MainWindowAdapter();
  ~MainWindowAdapter() override;

  WindowController* controller() const { return controller_.get(); }

  QMainWindow* window() override;
  void restoreUserActivityState(const QVariantMap& userInfo) override;
  void addFeed(const QString& address) override;
  void openItem(const QString& objectURI) override;
  void syncStarted() override;
  void syncFinished() override;
  void manualSync() override;

 private:
  std::unique_ptr<WindowController> controller_;
};

// The program's main window controller, when the shell has made it.
WindowController* mainWindowController();

}  // namespace tidewell
