#pragma once

namespace tidewell {

// Plugs the snapshots and the backups into the windows: the main window's backup
// and restore commands, what a restore asks of the main window, the Storage tab's
// snapshot line and its Snapshots sheet. Called at launch after installCloudSync().
void installSnapshotWindows();

}  // namespace tidewell
