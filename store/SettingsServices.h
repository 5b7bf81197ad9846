#pragma once

#include <QtGlobal>

#include <functional>

namespace tidewell {

// What a few preference writes ask of the application around the store. The
// refresh engine and the application shell fill these in at launch; a service
// left empty is skipped.
struct SettingsServices {
  // The network watcher's current path is expensive or constrained; the
  // refresh timer then keeps its schedule when the interval changes.
  std::function<bool()> networkPathIsExpensiveOrConstrained;
  // Re-arms the refresh timer to fire after that many seconds.
  std::function<void(qint64 seconds)> initNextSync;
  // Redraws the Dock badge from the badge type and the counts.
  std::function<void()> updateDockBadge;
};

}  // namespace tidewell
