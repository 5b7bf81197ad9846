#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class QWidget;

namespace tidewell {

class Channel;

// Work the sidebar starts that a later subsystem owns. Empty hooks make their
// command do nothing.
struct SidebarHooks {
  // Queues the resync of one feed from iCloud. Calls `queued` on the calling
  // thread once the operation is really queued (and before it can run), and
  // `finished` once, from any thread, in every outcome. Answers whether it queued.
  std::function<bool(const Channel& feed, std::function<void()> queued, std::function<void()> finished)>
      resyncFeed;
  // Looks for the icon of a feed that has none; the completion gets the picture
  // bytes, or nothing, from any thread. The program installs the icon manager.
  std::function<void(Channel& feed, std::function<void(std::optional<QByteArray> bytes)> completion)>
      retrieveIcon;
  // The icon chooser and the credentials sheet of a feed, as sheets of `window`.
  std::function<void(Channel& feed, QWidget* window)> chooseIcon;
  std::function<void(Channel& feed, QWidget* window)> editCredentials;

  static SidebarHooks& shared();
};

// Makes the window show the real sidebar: installs its pane maker and removes
// the source viewer's files of earlier runs. The program calls it at launch,
// before the main window is made.
void installSidebar();

}  // namespace tidewell
