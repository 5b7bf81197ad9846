#pragma once

#include "platform/objectstore/ObjectID.h"

class QWidget;

namespace tidewell {

class ViewOptionsViewController;

// Readies the settings window at launch: removes the settings dumps an earlier
// log report left behind. The program makes the window the application's (made on
// the first "Settings…", the same window shown afterwards) with `newSettingsWindow`.
void installSettingsWindow();

// A window of its own, not a child of the main window: it outlives it and keeps
// its place when the main window is minimised.
QWidget* newSettingsWindow();

// The view options of one feed as a sheet of `parent` (the main window).
// `overruled`: the article shown now uses another view than the feed's.
ViewOptionsViewController* openViewOptions(const ObjectID& channelID, QWidget* parent,
                                           bool overruled = false);

}  // namespace tidewell
