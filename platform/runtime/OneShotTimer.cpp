/*
 * Arms a clock timer and hands the block to the target queue when it fires. The shared State holds
 * the flag, the clock timer id and a generation counter under one mutex. Each arm and each cancel
 * bumps the generation, so a callback from an earlier arming sees a mismatch and returns. The
 * callback reaches State only through a weak_ptr, so a firing after the timer object is gone does
 * nothing.
 */
#include "platform/runtime/OneShotTimer.h"

#include <mutex>

namespace tidewell {

struct OneShotTimer::State {
  std::mutex mutex;
  bool scheduled = false;
  Clock::TimerId timer = 0;
  // Tells a firing of an earlier arming apart from the current one.
  quint64 generation = 0;
};

OneShotTimer::OneShotTimer(Clock& clock) : clock_(clock), state_(std::make_shared<State>()) {}

OneShotTimer::~OneShotTimer() {
  cancel();
}

void OneShotTimer::schedule(qint64 intervalMilliseconds, qint64 leewayMilliseconds,
                            std::function<void()> block, TargetQueue queue) {
  arm(clock_.nowMilliseconds() + intervalMilliseconds, leewayMilliseconds, std::move(block), queue);
}

void OneShotTimer::scheduleAt(const QDateTime& deadline, qint64 leewayMilliseconds,
                              std::function<void()> block, TargetQueue queue) {
  arm(deadline.toMSecsSinceEpoch(), leewayMilliseconds, std::move(block), queue);
}

void OneShotTimer::arm(qint64 deadlineMilliseconds, qint64 leewayMilliseconds, std::function<void()> block,
                       TargetQueue queue) {
  std::lock_guard lock(state_->mutex);
  // Re-arming removes the old clock timer first. The generation bump below also stops a firing of
  // it that is already under way.
  if (state_->scheduled) clock_.removeTimer(state_->timer);
  const quint64 generation = ++state_->generation;
  state_->scheduled = true;
  std::weak_ptr<State> weakState = state_;
  state_->timer = clock_.addTimer(deadlineMilliseconds, leewayMilliseconds,
                                  [weakState, generation, block = std::move(block), queue] {
                                    auto state = weakState.lock();
                                    if (!state) return;
                                    {
                                      std::lock_guard lock(state->mutex);
                                      // For example, arming at generation 3 and then re-arming
                                      // moves it to 4. A late callback carrying 3 returns here,
                                      // even if removeTimer came too late to stop it.
                                      if (!state->scheduled || state->generation != generation) return;
                                      state->scheduled = false;
                                    }
                                    // The block is handed over after the lock is released, with
                                    // scheduled already false, so isScheduled reports it as fired.
                                    queue.async(block);
                                  });
}

void OneShotTimer::cancel() {
  std::lock_guard lock(state_->mutex);
  if (!state_->scheduled) return;
  state_->scheduled = false;
  // A callback that has got past removeTimer but has not yet taken the lock finds a newer
  // generation and returns.
  ++state_->generation;
  clock_.removeTimer(state_->timer);
}

bool OneShotTimer::isScheduled() const {
  std::lock_guard lock(state_->mutex);
  return state_->scheduled;
}

}  // namespace tidewell
