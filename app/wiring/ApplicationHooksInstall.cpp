#include "app/wiring/ApplicationHooksInstall.h"

#include "app/AppDelegate.h"
#include "window/ApplicationHooks.h"

#include <QMainWindow>

namespace tidewell {

void installApplicationHooks() {
  ApplicationHooks& hooks = ApplicationHooks::shared();
  hooks.showSettings = [](QWidget* window) { AppDelegate::shared().showSettings(window); };
  hooks.quit = [] { AppDelegate::shared().quit(); };
  hooks.openHelpPage = [] { AppDelegate::shared().openHelpPage(); };
  hooks.openShortcutsPage = [] { AppDelegate::shared().openShortcutsPage(); };
  hooks.showWhatsNew = [] { AppDelegate::shared().showWhatsNew(); };
  hooks.openAbout = [] { AppDelegate::shared().openAbout(); };
  hooks.openBackupHelp = [] { AppDelegate::shared().openBackupHelp(); };
  hooks.manageFolders = [] { AppDelegate::shared().folderManager(); };
  hooks.manageFeeds = [] { AppDelegate::shared().feedManager(); };
  hooks.mainWindow = []() -> QMainWindow* {
    MainWindowHost* host = AppDelegate::shared().mainWindowController();
    return host ? host->window() : nullptr;
  };
  hooks.ensureMainWindow = [] { return AppDelegate::shared().ensureMainWindow(); };
  hooks.checkCloudAccountStatus = [](bool checkZones) {
    if (const auto& check = AppDelegate::shared().cloudActions().checkCloudAccountStatus) check(checkZones);
  };
  hooks.performQuickSync = [] {
    if (const auto& quickSync = AppDelegate::shared().cloudActions().performQuickSync) quickSync();
  };
  hooks.appIconChanged = [] { AppDelegate::shared().handleAppIconChange(); };
  hooks.installStatusItem = [] { AppDelegate::shared().installStatusItem(); };
  hooks.removeStatusItem = [] { AppDelegate::shared().removeStatusItem(); };
  hooks.setActiveIntegrationService = [](QObject* service) {
    AppDelegate::shared().setActiveIntegrationService(service);
  };
  static bool relayed = false;
  if (relayed) return;
  relayed = true;
  QObject::connect(&AppDelegate::shared(), &AppDelegate::willQuit, &ApplicationEvents::shared(),
                   &ApplicationEvents::willQuit, Qt::DirectConnection);
}

}  // namespace tidewell
