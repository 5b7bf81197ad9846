#pragma once

#include "refresh/SyncManager.h"

#include <QString>
#include <QVariantMap>

class QMainWindow;

namespace tidewell {

// What the application shell needs of the main window. The shell sits below the
// window layer, so it reaches the main window only through this interface; the
// program's entry point installs a factory that makes the real window controller.
class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;

  // The window itself, identified as "mainWindow".
  virtual QMainWindow* window() = 0;

  // Opens what a user activity names: the "url" entry is an article's object URI
  // (a notification click, a widget link) or a search-index identifier.
  virtual void restoreUserActivityState(const QVariantMap& userInfo) = 0;

  // Sets the address the add-feed sheet starts with and opens that sheet.
  virtual void addFeed(const QString& address) = 0;

  // Selects and shows an article by its object URI, revealing it even when the
  // list's filter hides it (widget-item links).
  virtual void openItem(const QString& objectURI) = 0;

  // The start-up refresh and the tray menu show sync progress through the window.
  virtual void syncStarted() {}
  virtual void syncFinished() {}

  // The "Sync" command of the tray menu and the launcher menu. The window
  // shows the refresh as its own toolbar command does; without that, the
  // refresh simply starts.
  virtual void manualSync() { SyncManager::shared().sync(); }

  // A folder changed on another device: the sidebar reloads its outline.
  virtual void refreshOutline() {}
};

}  // namespace tidewell
