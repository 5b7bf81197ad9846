#pragma once

#include "platform/runtime/Error.h"

#include <functional>
#include <mutex>
#include <optional>

namespace tidewell {

// Joins the delete batches of a feed's article records in iCloud (300 record IDs
// each, all sent at once) into the one answer a feed deletion waits for. It answers
// once, after every batch has ended, whatever order they end in: the deletion is
// not over while a batch still runs, and a batch that failed, or deleted nothing,
// means iCloud may still hold articles, so the answer is then an error and the
// deletion keeps its tombstone.
class FeedDeletionBatches {
 public:
  using Completion = std::function<void(const std::optional<Error>& error)>;

  static constexpr int kRecordsPerBatch = 300;
  // How many batches a number of records makes.
  static int batchCount(int records) { return (records + kRecordsPerBatch - 1) / kRecordsPerBatch; }

  // With no batch the answer comes at once.
  FeedDeletionBatches(int batches, Completion completion);

  // One batch has ended: with its error, or with the number of records it deleted.
  void batchEnded(const std::optional<Error>& error, int deletedRecords);

 private:
  std::mutex mutex_;
  int remaining_;
  std::optional<Error> firstError_;
  Completion completion_;
};

}  // namespace tidewell
