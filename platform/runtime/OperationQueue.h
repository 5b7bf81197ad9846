#pragma once

#include "platform/runtime/Operation.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tidewell {

// Runs operations on worker threads of its own once they are ready: among the
// ready ones the higher queue priority first (as set when it became ready), then
// the order of adding. At most
// maxConcurrentOperationCount run at a time; an operation counts as running from
// its start until it finishes, even after start() has returned.
//
// Destroying the queue does not cancel or drop what was added: those
// operations still run to their end.
class OperationQueue {
 public:
  // The limit with no count set: the queue decides from the machine.
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  explicit OperationQueue(const QString& name = QString());
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // An operation belongs to one queue; adding it to a second one, or adding a
  // finished one, does nothing.
  void addOperation(const std::shared_ptr<Operation>& operation);
  void addOperation(std::function<void()> block);
  void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);

  // The operations added and not yet finished, in the order of adding.
  std::vector<std::shared_ptr<Operation>> operations() const;
  int operationCount() const;

  int maxConcurrentOperationCount() const;
  // Takes effect at once: a raised limit starts waiting operations, a lowered
  // one lets the running ones finish and starts none until below it.
  void setMaxConcurrentOperationCount(int count);

  bool isSuspended() const;
  // A suspended queue starts nothing new; running operations go on.
  void setSuspended(bool suspended);

  QString name() const;
  void setName(const QString& name);

  void cancelAllOperations();
  // Blocks until every added operation has finished. Called on the main thread,
  // it keeps running blocks queued to the main queue meanwhile (not user input),
  // so operations that hop there before they finish do not deadlock.
  void waitUntilAllOperationsAreFinished();
  // The same, giving up once `deadline` has passed; answers whether the queue emptied.
  bool waitUntilAllOperationsAreFinished(std::chrono::steady_clock::time_point deadline);

 private:
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace tidewell
