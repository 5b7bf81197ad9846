#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace tidewell {

// Keeps at most one piece of work waiting: a request while one is still pending
// is dropped, because the pending one will see the newest state anyway. The
// widget export queued each time the window loses focus goes through this, so
// marking and starring on the same serial queue never wait behind a pile of
// exports.
class CoalescedSubmission {
 public:
  // `enqueue` hands a block to the queue; `work` is what the block does.
  CoalescedSubmission(std::function<void(std::function<void()>)> enqueue, std::function<void()> work);

  // True when a new block was queued, false when one was already pending.
  bool request();
  bool pending() const { return state_->pending.load(); }

 private:
  struct State {
    std::atomic<bool> pending{false};
  };
  std::function<void(std::function<void()>)> enqueue_;
  std::function<void()> work_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tidewell
