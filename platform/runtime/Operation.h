#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tidewell {

// One unit of background work for an OperationQueue. Operations are shared:
// make them with std::make_shared, so that dependants and queues can follow them.
//
// A synchronous operation overrides main(); the default start() runs it and
// finishes. An operation whose work ends later (in a perform block, a network
// reply) overrides start() and isAsynchronous(), marks itself executing with
// setExecuting(true) and ends with setFinished(true) on every path; its queue
// counts it as running until then.
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  enum class QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };
  enum class QualityOfService {
    Background = 0x09,
    Utility = 0x11,
    Default = -1,
    UserInitiated = 0x19,
    UserInteractive = 0x21,
  };

  Operation();
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Called once by the queue, also for a cancelled operation, so that it
  // finishes and releases its dependants.
  virtual void start();
  virtual void main();
  // Marks the operation cancelled; it becomes ready at once whatever its
  // dependencies. Work already running is not stopped. No effect once finished.
  virtual void cancel();
  virtual bool isAsynchronous() const { return false; }

  bool isCancelled() const;
  bool isExecuting() const;
  bool isFinished() const;
  // Not finished, and either cancelled or every dependency finished, whether it
  // succeeded, failed or was cancelled.
  bool isReady() const;

  QString name() const;
  void setName(const QString& name);
  QueuePriority queuePriority() const;
  void setQueuePriority(QueuePriority priority);
  QualityOfService qualityOfService() const;
  void setQualityOfService(QualityOfService quality);

  void addDependency(const std::shared_ptr<Operation>& operation);
  void removeDependency(const std::shared_ptr<Operation>& operation);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  // Runs exactly once, on the thread that finishes the operation, before its
  // queue, its waiters and its dependants hear of the finish. Released after it
  // ran, so a block may hold the operation itself.
  std::function<void()> completionBlock() const;
  void setCompletionBlock(std::function<void()> block);

  // Returns once the operation has finished and its completion block has run.
  void waitUntilFinished();

 protected:
  void setExecuting(bool executing);
  // Finished is final: setFinished(false) and a second setFinished(true) do nothing.
  void setFinished(bool finished);

 private:
  friend class OperationQueue;

  bool attachToQueue(std::function<void()> observer);
  // Finished and its completion block has run: only then may its queue let it go.
  bool isSettled() const;
  void addDependant(const std::weak_ptr<Operation>& dependant);
  void tellQueue() const;

  mutable std::mutex mutex_;
  std::condition_variable settledChanged_;
  bool cancelled_ = false;
  bool executing_ = false;
  bool finished_ = false;
  bool settled_ = false;  // finished and its completion block has run
  QString name_;
  QueuePriority queuePriority_ = QueuePriority::Normal;
  QualityOfService qualityOfService_ = QualityOfService::Default;
  std::vector<std::shared_ptr<Operation>> dependencies_;
  std::vector<std::weak_ptr<Operation>> dependants_;
  std::function<void()> completionBlock_;
  std::function<void()> queueObserver_;
};

}  // namespace tidewell
