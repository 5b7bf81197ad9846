#pragma once

#include <functional>

namespace tidewell {

// The queue of the main thread: the Qt event loop of the application object.
// Views and the view context live here; background work hops here before it
// touches either.
class MainQueue {
 public:
  // Runs the block later on the main thread.
  static void async(std::function<void()> block);
  // Runs the block on the main thread and returns when it has run; inline when
  // called on the main thread already.
  static void sync(const std::function<void()>& block);
  static bool isCurrent();
};

}  // namespace tidewell
