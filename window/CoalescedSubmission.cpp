#include "window/CoalescedSubmission.h"

namespace tidewell {

CoalescedSubmission::CoalescedSubmission(std::function<void(std::function<void()>)> enqueue,
                                         std::function<void()> work)
    : enqueue_(std::move(enqueue)), work_(std::move(work)) {}

bool CoalescedSubmission::request() {
  bool expected = false;
  if (!state_->pending.compare_exchange_strong(expected, true)) return false;
  // The flag drops before the work starts: a request during the work is for
  // newer state and queues once more.
  enqueue_([state = state_, work = work_] {
    state->pending.store(false);
    if (work) work();
  });
  return true;
}

}  // namespace tidewell
