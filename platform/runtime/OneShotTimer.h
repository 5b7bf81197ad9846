#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/TargetQueue.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace tidewell {

// A one-shot timer with leeway: runs its block once when its clock reaches the
// deadline, on the queue it was given (without one, on a thread of the shared
// pool). Scheduling again replaces what was scheduled; destroying it cancels.
class OneShotTimer {
 public:
  explicit OneShotTimer(Clock& clock = Clock::system());
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  void schedule(qint64 intervalMilliseconds, qint64 leewayMilliseconds, std::function<void()> block,
                TargetQueue queue = TargetQueue());
  void scheduleAt(const QDateTime& deadline, qint64 leewayMilliseconds, std::function<void()> block,
                  TargetQueue queue = TargetQueue());
  // After cancel() the block is not handed to its queue; a block already handed
  // over still runs.
  void cancel();
  // Armed and not yet fired or cancelled.
  bool isScheduled() const;

 private:
  struct State;
  void arm(qint64 deadlineMilliseconds, qint64 leewayMilliseconds, std::function<void()> block,
           TargetQueue queue);

  Clock& clock_;
  std::shared_ptr<State> state_;
};

}  // namespace tidewell
