/*
 * Counts down the ended delete batches under a mutex and keeps the first error. A batch that
 * deleted nothing also counts as an error, a partial failure. The completion is called once, when
 * the count reaches zero.
 */
#include "mutations/FeedDeletionBatches.h"

#include "platform/clouddb/CloudError.h"

namespace tidewell {

FeedDeletionBatches::FeedDeletionBatches(int batches, Completion completion)
    : remaining_(batches), completion_(std::move(completion)) {
  if (remaining_ <= 0) {
    Completion done = std::move(completion_);
    completion_ = nullptr;
    if (done) done(std::nullopt);
  }
}

void FeedDeletionBatches::batchEnded(const std::optional<Error>& error, int deletedRecords) {
  Completion done;
  std::optional<Error> answer;
  {
    std::lock_guard lock(mutex_);
    // After the last batch, or when there were no batches at all, remaining_ is 0, so any late or
    // extra call does nothing.
    if (remaining_ <= 0) return;
    if (!firstError_) {
      if (error)
        firstError_ = error;
      else if (deletedRecords == 0)
        firstError_ = Error(CloudError::kDomain, CloudError::PartialFailure,
                            QStringLiteral("Some article records could not be deleted"));
    }
    // With 3 batches, the third call takes remaining_ from 1 to 0 and goes on to answer.
    if (--remaining_ > 0) return;
    done = std::move(completion_);
    completion_ = nullptr;
    answer = firstError_;
  }
  // The completion runs outside the lock.
  if (done) done(answer);
}

}  // namespace tidewell
