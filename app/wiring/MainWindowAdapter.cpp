/*
 * Wraps a WindowController behind the shell's MainWindowHost interface. The adapter creates and
 * owns the controller, and each override passes its call unchanged to it. window() returns the
 * controller itself as the QMainWindow.
 */
#include "app/wiring/MainWindowAdapter.h"

#include "app/AppDelegate.h"
#include "window/WindowController.h"

namespace tidewell {

MainWindowAdapter::MainWindowAdapter() : controller_(std::make_unique<WindowController>()) {}

MainWindowAdapter::~MainWindowAdapter() = default;

QMainWindow* MainWindowAdapter::window() {
  return controller_.get();
}

void MainWindowAdapter::restoreUserActivityState(const QVariantMap& userInfo) {
  controller_->restoreUserActivityState(userInfo);
}

void MainWindowAdapter::addFeed(const QString& address) {
  controller_->addFeed(address);
}

void MainWindowAdapter::openItem(const QString& objectURI) {
  controller_->openItem(objectURI);
}

void MainWindowAdapter::syncStarted() {
  controller_->syncStarted();
}

void MainWindowAdapter::syncFinished() {
  controller_->syncFinished();
}

void MainWindowAdapter::manualSync() {
  controller_->manualSync();
}

WindowController* mainWindowController() {
  // The dynamic_cast gives null both when the delegate holds no host and when it holds a host of
  // another type, so either case returns null.
  auto* adapter = dynamic_cast<MainWindowAdapter*>(AppDelegate::shared().mainWindowController());
  return adapter ? adapter->controller() : nullptr;
}

}  // namespace tidewell
