#pragma once

#include <functional>

namespace tidewell {

class Channel;

// Work the sidebar starts that a later subsystem owns. Empty hooks make their
// command do nothing.
struct SidebarHooks {
  // Queues the resync of one feed from iCloud. Calls `queued` on the calling
  // thread once the operation is really queued (and before it can run), and
  // `finished` once, from any thread, in every outcome. Answers whether it queued.
  std::function<bool(const Channel& feed, std::function<void()> queued, std::function<void()> finished)> resyncFeed;

  static SidebarHooks& shared();
};

// Makes the window show the real sidebar: installs its pane maker and removes
// the source viewer's files of earlier runs. The program calls it at launch,
// before the main window is made.
void installSidebar();

}  // namespace tidewell
