#pragma once

#include "platform/runtime/Clock.h"

#include <map>
#include <mutex>

namespace tidewell {

// A clock for tests: time stands still until advance() moves it, and timers
// fire inside advance(), on the caller's thread, in the order of their
// deadlines, each when the clock reaches it.
class TestClock : public Clock {
 public:
  // 2024-01-01T00:00:00Z unless told otherwise.
  explicit TestClock(qint64 startMilliseconds = 1704067200000);

  qint64 nowMilliseconds() const override;
  void advance(qint64 milliseconds);

 protected:
  TimerId addTimer(qint64 deadlineMilliseconds, qint64 leewayMilliseconds,
                   std::function<void()> fire) override;
  void removeTimer(TimerId timer) override;

 private:
  struct Timer {
    qint64 deadline;
    std::function<void()> fire;
  };

  mutable std::mutex mutex_;
  qint64 now_;
  TimerId nextId_ = 1;
  std::map<TimerId, Timer> timers_;
};

}  // namespace tidewell
