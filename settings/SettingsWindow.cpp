/*
 * Free functions that prepare and create the settings window and open a feed's view options sheet.
 */
#include "settings/SettingsWindow.h"

#include "settings/LogReport.h"
#include "settings/SettingsWindowController.h"
#include "settings/ViewOptionsViewController.h"

namespace tidewell {

void installSettingsWindow() {
  LogReport::removeStaleDumps();
}

QWidget* newSettingsWindow() {
  return new SettingsWindowController;
}

ViewOptionsViewController* openViewOptions(const ObjectID& channelID, QWidget* parent, bool overruled) {
  // Set before open() so the sheet shows them; the sheet deletes itself on close, so the returned
  // pointer lasts only until then.
  auto* sheet = new ViewOptionsViewController(parent);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setChannelID(channelID);
  sheet->setOverruled(overruled);
  sheet->open();
  return sheet;
}

}  // namespace tidewell
