#pragma once

#include "platform/runtime/Error.h"
#include "platform/runtime/Operation.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace tidewell {

class ManagedObjectContext;
class UrlSessionTaskGroup;

// The base of the background work units: feed downloads, truncation, recounts,
// uploads, local edits. The work of a subclass usually ends later than start()
// (in a perform block of its context, after a network reply), so the operation
// keeps its queue waiting until finish() is called.
//
// A subclass overrides start(): it first calls beginExecution() and returns at once
// when that refuses; then it does its work and ends every path with exactly one
// finish(). It never calls setExecuting/setFinished itself.
class SyncOperation : public Operation {
 public:
  SyncOperation();
  ~SyncOperation() override;

  bool isAsynchronous() const override { return true; }

  // Cancelling an executing operation finishes it at once, so that its dependants
  // and its queue go on while its own pending work, if any, runs out.
  void cancel() override;

  // Set by a creator that queues the operation on its own rather than inside a
  // refresh chain; the subclass then does the follow-up work a chain would do.
  bool standalone() const { return standalone_; }
  void setStandalone(bool standalone) { standalone_ = standalone; }

  // The context the work runs in: the one handed in before the start, or else the
  // stack's shared background context. Fixed at its first read. The operation shares
  // in owning it, so that a reply that comes late never finds it destroyed.
  ManagedObjectContext* managedObjectContext();
  std::shared_ptr<ManagedObjectContext> contextReference();
  // The group the operation's network tasks join: the one handed in with the
  // context, or else the shared stack's. Its owner closes it before tearing the
  // context down.
  std::shared_ptr<UrlSessionTaskGroup> networkTasks();
  void setManagedObjectContext(std::shared_ptr<ManagedObjectContext> context,
                               std::shared_ptr<UrlSessionTaskGroup> networkTasks = nullptr);

  // The start gate: marks the operation executing; refuses (and finishes the
  // operation) when it was cancelled or while the store is being switched.
  bool beginExecution();

  // The one way an operation ends: reports the error, reacts to the cloud's quota
  // and deleted-zone conditions, and marks the operation finished. Only the first
  // call counts; a later one (work that ends after a cancel) does nothing.
  void finish(const std::optional<Error>& error = std::nullopt);

  // The log entries finish() writes for an error when logging is on, in order.
  static QStringList errorLogEntries(const Error& error);

 protected:
  // Called once, by the first finish(), before the operation counts as finished, so
  // that what a subclass records is there when its dependants and completion run.
  virtual void willFinish(const std::optional<Error>& error) { (void)error; }

 private:
  static void reportError(const Error& error);
  static void reactToCloudError(const Error& error);

  std::atomic<bool> standalone_{false};
  std::atomic<bool> finishing_{false};
  void fixContext();

  std::mutex contextMutex_;
  std::shared_ptr<ManagedObjectContext> givenContext_;
  std::shared_ptr<UrlSessionTaskGroup> givenNetworkTasks_;
  std::shared_ptr<ManagedObjectContext> context_;
  std::shared_ptr<UrlSessionTaskGroup> networkTasks_;
};

}  // namespace tidewell
