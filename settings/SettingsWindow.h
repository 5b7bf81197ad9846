#pragma once

#include "platform/objectstore/ObjectID.h"

class QWidget;

namespace tidewell {

class ViewOptionsViewController;

// Makes the settings window the application's: the application delegate
// creates it on the first "Settings…" and shows the same window afterwards.
// Also removes the settings dumps an earlier log report left behind.
void installSettingsWindow();

// The view options of one feed as a sheet of `parent` (the main window).
// `overruled`: the article shown now uses another view than the feed's.
ViewOptionsViewController* openViewOptions(const ObjectID& channelID, QWidget* parent,
                                           bool overruled = false);

}  // namespace tidewell
