#pragma once

#include <QObject>

#include <functional>

class QMainWindow;
class QWidget;

namespace tidewell {

// What the window and the rooms built on it ask of the application shell: its own
// commands (Settings, Quit, Help), the main window, the tray icon and launcher
// icon, the cloud account check. The shell sits below the window layer and knows
// none of these rooms, so the program fills the hooks at launch
// (app/wiring/ApplicationHooksInstall.cpp); a hook left empty does nothing.
struct ApplicationHooks {
  // The application's menu commands.
  std::function<void(QWidget* window)> showSettings;
  std::function<void()> quit;
  std::function<void()> openHelpPage;
  std::function<void()> openShortcutsPage;
  std::function<void()> showWhatsNew;
  std::function<void()> openAbout;
  std::function<void()> openBackupHelp;
  // The sheets that list every folder and every feed, on the main window.
  std::function<void()> manageFolders;
  std::function<void()> manageFeeds;

  // The main window when it exists; ensureMainWindow makes and shows it first.
  std::function<QMainWindow*()> mainWindow;
  std::function<QMainWindow*()> ensureMainWindow;

  // The settings' General pane.
  std::function<void(bool checkZones)> checkCloudAccountStatus;
  // Uploads, then zone downloads: what changed elsewhere while the network was away.
  std::function<void()> performQuickSync;
  std::function<void()> appIconChanged;
  std::function<void()> installStatusItem;
  std::function<void()> removeStatusItem;

  // The read-later service whose sign-in is under way, for the callback address.
  std::function<void(QObject* service)> setActiveIntegrationService;

  static ApplicationHooks& shared();
};

// What the application announces to the rooms built on the window.
class ApplicationEvents : public QObject {
  Q_OBJECT
 public:
  static ApplicationEvents& shared();

 signals:
  // Quitting is about to wait on the queues: last work that must reach them goes now.
  void willQuit();
};

}  // namespace tidewell
