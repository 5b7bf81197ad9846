#include "platform/runtime/TestClock.h"

#include <algorithm>

namespace tidewell {

TestClock::TestClock(qint64 startMilliseconds) : now_(startMilliseconds) {}

qint64 TestClock::nowMilliseconds() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void TestClock::advance(qint64 milliseconds) {
  std::unique_lock lock(mutex_);
  const qint64 target = now_ + std::max<qint64>(milliseconds, 0);
  for (;;) {
    // Ties fire in the order they were armed: the map is ordered by id.
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.deadline <= target &&
          (due == timers_.end() || it->second.deadline < due->second.deadline))
        due = it;
    if (due == timers_.end()) break;
    // A timer sees the time it was due, so one it arms from its block counts
    // from there.
    now_ = std::max(now_, due->second.deadline);
    auto fire = std::move(due->second.fire);
    timers_.erase(due);
    lock.unlock();
    fire();
    fire = nullptr;
    lock.lock();
  }
  now_ = std::max(now_, target);
}

Clock::TimerId TestClock::addTimer(qint64 deadlineMilliseconds, qint64 /*leewayMilliseconds*/,
                                   std::function<void()> fire) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextId_++;
  timers_.emplace(id, Timer{deadlineMilliseconds, std::move(fire)});
  return id;
}

void TestClock::removeTimer(TimerId timer) {
  std::lock_guard lock(mutex_);
  timers_.erase(timer);
}

}  // namespace tidewell
