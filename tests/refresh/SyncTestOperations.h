#pragma once

#include "refresh/SyncManagerDelegate.h"
#include "refresh/SyncOperation.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace tidewell::test {

// A step whose work the test decides: by default it finishes at once; `work` may
// finish it later, with an error, or not at all.
class ProbeOperation : public SyncOperation {
 public:
  explicit ProbeOperation(std::function<void(ProbeOperation&)> work = {}) : work_(std::move(work)) {}

  void start() override {
    if (!beginExecution()) return;
    ran = true;
    if (work_)
      work_(*this);
    else
      finish();
  }

  std::atomic<bool> ran{false};

 private:
  std::function<void(ProbeOperation&)> work_;
};

// Holds the steps that wait on it until opened.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

struct RecordingSyncDelegate : SyncManagerDelegate {
  void syncStarted() override { ++started; }
  void syncEnded(bool regularSync) override {
    ++ended;
    lastEndWasRegular = regularSync;
  }
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::atomic<bool> lastEndWasRegular{false};
};

}  // namespace tidewell::test
