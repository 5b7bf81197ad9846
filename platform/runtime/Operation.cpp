/*
 * Keeps an operation's state flags (cancelled, executing, finished, settled) under one mutex. A
 * queue observer is called outside that lock whenever readiness or finishing may have changed.
 * start() runs main() unless the operation is cancelled, then setFinished runs the completion
 * block once, marks it settled and wakes waiters. After that it tells its own queue, then the
 * queues of its dependants. Dependencies are held strongly, while dependants are held as weak
 * back-links.
 */
#include "platform/runtime/Operation.h"

#include "platform/runtime/MainQueue.h"

#include <algorithm>

namespace tidewell {

Operation::Operation() = default;

Operation::~Operation() = default;

void Operation::start() {
  {
    std::lock_guard lock(mutex_);
    // A start on an operation that is already executing or finished returns without doing
    // anything.
    if (executing_ || finished_) return;
  }
  // A cancelled operation still goes through finishing, so its completion block runs and its queue
  // and dependants hear of it.
  if (isCancelled()) {
    setFinished(true);
    return;
  }
  setExecuting(true);
  main();
  setFinished(true);
}

void Operation::main() {}

void Operation::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_ || finished_) return;
    cancelled_ = true;
  }
  // Cancelling makes isReady true at once, so the queue is asked to look again.
  tellQueue();
}

bool Operation::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool Operation::isExecuting() const {
  std::lock_guard lock(mutex_);
  return executing_;
}

bool Operation::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool Operation::isReady() const {
  std::vector<std::shared_ptr<Operation>> dependencies;
  {
    std::lock_guard lock(mutex_);
    // The finished check comes first, so an operation that is both cancelled and finished is not
    // ready.
    if (finished_) return false;
    if (cancelled_) return true;
    // The dependencies are copied and checked after the lock is released, because each isFinished
    // takes that dependency's own mutex.
    dependencies = dependencies_;
  }
  return std::all_of(dependencies.begin(), dependencies.end(),
                     [](const auto& dependency) { return dependency->isFinished(); });
}

QString Operation::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void Operation::setName(const QString& name) {
  std::lock_guard lock(mutex_);
  name_ = name;
}

Operation::QueuePriority Operation::queuePriority() const {
  std::lock_guard lock(mutex_);
  return queuePriority_;
}

void Operation::setQueuePriority(QueuePriority priority) {
  std::lock_guard lock(mutex_);
  queuePriority_ = priority;
}

Operation::QualityOfService Operation::qualityOfService() const {
  std::lock_guard lock(mutex_);
  return qualityOfService_;
}

void Operation::setQualityOfService(QualityOfService quality) {
  std::lock_guard lock(mutex_);
  qualityOfService_ = quality;
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
  // A null dependency or a dependency on itself is ignored, and a duplicate returns below.
  if (!operation || operation.get() == this) return;
  {
    std::lock_guard lock(mutex_);
    if (std::find(dependencies_.begin(), dependencies_.end(), operation) != dependencies_.end()) return;
    dependencies_.push_back(operation);
  }
  // Adding a dependency can take away readiness without telling the queue; the queue's own recheck
  // handles that case.
  operation->addDependant(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
  {
    std::lock_guard lock(mutex_);
    auto found = std::find(dependencies_.begin(), dependencies_.end(), operation);
    if (found == dependencies_.end()) return;
    dependencies_.erase(found);
  }
  // Removing a dependency may make the operation ready, so the queue re-checks it.
  tellQueue();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mutex_);
  return dependencies_;
}

std::function<void()> Operation::completionBlock() const {
  std::lock_guard lock(mutex_);
  return completionBlock_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(mutex_);
  completionBlock_ = std::move(block);
}

void Operation::waitUntilFinished() {
  std::unique_lock lock(mutex_);
  MainQueue::waitFor(settledChanged_, lock, [this] { return settled_; });
}

void Operation::setExecuting(bool executing) {
  std::lock_guard lock(mutex_);
  // Once finished, the executing flag can no longer be set.
  if (finished_) return;
  executing_ = executing;
}

void Operation::setFinished(bool finished) {
  if (!finished) return;
  // Whoever finishes the operation may hold it only by a plain pointer, and the
  // queue lets go of it below.
  auto keepAlive = weak_from_this().lock();
  std::function<void()> completion;
  std::vector<std::weak_ptr<Operation>> dependants;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    executing_ = false;
    // The block is moved out under the lock, so a second finisher sees finished_ and returns, and
    // the block runs only once.
    completion = std::move(completionBlock_);
    completionBlock_ = nullptr;
    dependants = dependants_;
  }
  // It runs without the lock, so the block may query or hold this operation.
  if (completion) completion();
  completion = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Settled is set only after the completion block has run. The queue removes an entry only when
    // it is settled.
    settled_ = true;
  }
  settledChanged_.notify_all();
  tellQueue();
  for (const auto& weakDependant : dependants)
    if (auto dependant = weakDependant.lock()) dependant->tellQueue();
}

bool Operation::isSettled() const {
  std::lock_guard lock(mutex_);
  return settled_;
}

bool Operation::attachToQueue(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  // This refuses a second queue or an operation that has already finished.
  if (queueObserver_ || finished_) return false;
  queueObserver_ = std::move(observer);
  return true;
}

void Operation::addDependant(const std::weak_ptr<Operation>& dependant) {
  std::lock_guard lock(mutex_);
  dependants_.push_back(dependant);
}

void Operation::tellQueue() const {
  std::function<void()> observer;
  {
    std::lock_guard lock(mutex_);
    observer = queueObserver_;
  }
  // The observer is called outside the lock because it takes the queue's lock and calls back into
  // isReady and isSettled.
  if (observer) observer();
}

}  // namespace tidewell
