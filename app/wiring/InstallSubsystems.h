#pragma once

namespace tidewell {

// Plugs every subsystem above the window layer into the hooks of the shell and
// the window (panes, sheets, cloud), before the main window is made. The shell
// and the window know none of these subsystems; only the programs do. Ends the
// program with a message when a pane of the windows is left without a maker.
void installSubsystems();

// Part of the above: the windows the application shell opens but other rooms
// own (Settings, the feed and folder managers) and the starter-feed import.
void installShellWindows();

// Part of the above: the settings' maintenance buttons empty the program's own
// search index and the in-app browser's stored web data.
void installSettingsMaintenance();

}  // namespace tidewell
