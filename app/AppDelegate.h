#pragma once

#include "app/MainWindowHost.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMainWindow;
class QWidget;

namespace tidewell {

// The application's delegate: owns the main window controller and the shell's
// windows, runs start-up and quitting, and takes the application-level commands
// that the main window's menus send.
class AppDelegate : public QObject {
  Q_OBJECT
 public:
  using MainWindowFactory = std::function<std::unique_ptr<MainWindowHost>()>;

  static AppDelegate& shared();

  // Installed by the program's entry point (and by tests) before launch.
  void setMainWindowFactory(MainWindowFactory factory);

  // The main window, made on first use; nullptr while no factory is installed.
  QMainWindow* ensureMainWindow();
  MainWindowHost* mainWindowController() const;

  // Application menu, Window menu and Help menu commands. `sender` is the window
  // that sent the command, or nullptr.
  void showSettings(QWidget* sender = nullptr);
  void showWhatsNew();
  void openAbout();
  void folderManager();
  void feedManager();
  void openHelpPage();
  void openShortcutsPage();
  void openDefaultAppPage();
  void openSupportPage();
  void openNewsPage();
  void openWebsite();
  void openPrivacy();
  void openTwitter();
  // Quits through the bounded quit continuation (waits for the queues).
  void quit();

 private:
  AppDelegate() = default;
  MainWindowFactory mainWindowFactory_;
  std::unique_ptr<MainWindowHost> mainWindowController_;
};

}  // namespace tidewell
