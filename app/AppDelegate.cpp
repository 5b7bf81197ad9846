#include "app/AppDelegate.h"

#include <QMainWindow>

namespace tidewell {

AppDelegate& AppDelegate::shared() {
  static AppDelegate* delegate = new AppDelegate;  // lives for the whole process
  return *delegate;
}

void AppDelegate::setMainWindowFactory(MainWindowFactory factory) { mainWindowFactory_ = std::move(factory); }

QMainWindow* AppDelegate::ensureMainWindow() {
  if (!mainWindowController_ && mainWindowFactory_) mainWindowController_ = mainWindowFactory_();
  return mainWindowController_ ? mainWindowController_->window() : nullptr;
}

MainWindowHost* AppDelegate::mainWindowController() const { return mainWindowController_.get(); }

void AppDelegate::showSettings(QWidget*) {}
void AppDelegate::showWhatsNew() {}
void AppDelegate::openAbout() {}
void AppDelegate::folderManager() {}
void AppDelegate::feedManager() {}
void AppDelegate::openHelpPage() {}
void AppDelegate::openShortcutsPage() {}
void AppDelegate::openDefaultAppPage() {}
void AppDelegate::openSupportPage() {}
void AppDelegate::openNewsPage() {}
void AppDelegate::openWebsite() {}
void AppDelegate::openPrivacy() {}
void AppDelegate::openTwitter() {}
void AppDelegate::quit() {}

}  // namespace tidewell
