#include "settings/SettingsWindow.h"

#include "app/AppDelegate.h"
#include "settings/LogReport.h"
#include "settings/SettingsWindowController.h"
#include "settings/ViewOptionsViewController.h"

namespace tidewell {

void installSettingsWindow() {
  LogReport::removeStaleDumps();
  AppDelegate::shared().setSettingsWindowFactory([](QWidget*) -> QWidget* {
    // A window of its own, not a child of the main window: it outlives it
    // and keeps its place when the main window is minimised.
    return new SettingsWindowController;
  });
}

ViewOptionsViewController* openViewOptions(const ObjectID& channelID, QWidget* parent, bool overruled) {
  auto* sheet = new ViewOptionsViewController(parent);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setChannelID(channelID);
  sheet->setOverruled(overruled);
  sheet->open();
  return sheet;
}

}  // namespace tidewell
