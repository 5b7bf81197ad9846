#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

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

  // Blocks until `done` holds; `done` is checked with `lock` held each time
  // `changed` is notified. On the main thread it keeps running the blocks
  // queued to the main queue meanwhile (user input waits), so background work
  // that hops here before it can finish does not deadlock the waiter.
  static void waitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                      const std::function<bool()>& done);
  // The same, giving up once `deadline` has passed; answers whether `done` held.
  static bool waitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                      const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
};

}  // namespace tidewell
