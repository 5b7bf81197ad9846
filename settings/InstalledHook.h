#pragma once

#include <mutex>
#include <utility>

namespace tidewell {

// A function another subsystem installs into this one (the search index, the
// snapshot manager, the web profiles…), read from any thread.
template <typename Function>
class InstalledHook {
 public:
  void set(Function function) {
    std::lock_guard lock(mutex_);
    function_ = std::move(function);
  }
  Function get() const {
    std::lock_guard lock(mutex_);
    return function_;
  }

 private:
  mutable std::mutex mutex_;
  Function function_;
};

}  // namespace tidewell
