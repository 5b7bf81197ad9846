#include "platform/runtime/OperationQueue.h"

#include "platform/runtime/BlockOperation.h"
#include "platform/runtime/MainQueue.h"

#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tidewell {

// The queue's state lives apart from the queue object: worker threads and the
// operations' finish notices reach it after the queue object may be gone, and
// it keeps itself alive while it holds operations.
class OperationQueue::Core : public std::enable_shared_from_this<Core> {
 public:
  void add(const std::shared_ptr<Operation>& operation);
  std::vector<std::shared_ptr<Operation>> operations() const;
  int operationCount() const;
  int maxConcurrentOperationCount() const;
  void setMaxConcurrentOperationCount(int count);
  bool isSuspended() const;
  void setSuspended(bool suspended);
  QString name() const;
  void setName(const QString& name);
  bool waitUntilEmpty(std::chrono::steady_clock::time_point deadline);
  void close();

 private:
  // Among operations not started: the higher priority first, then the earlier added.
  using ReadyKey = std::pair<int, quint64>;  // (minus the priority, order of adding)
  struct Entry {
    std::shared_ptr<Operation> operation;
    quint64 order = 0;
    bool started = false;
    // Set while the entry is in ready_, under the priority it had when it got there;
    // an entry neither started nor ready waits for a predecessor, whose end tells the queue.
    std::optional<ReadyKey> readyKey;
  };
  using Entries = std::map<quint64, Entry>;

  void operationChanged(const Operation* operation);
  void startReadyOperations();
  Entry* nextReadyEntry();
  void markReady(Entry& entry);
  void markWaiting(Entry& entry);
  int concurrencyLimit() const;
  void handToWorker(const std::shared_ptr<Operation>& operation);
  void runWorker();

  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::condition_variable workAvailable_;
  // Every lookup and every pick costs a logarithm of what is queued, so that
  // cancelling a large queue, or working through one, does not grow with the
  // square of its size.
  Entries entries_;  // by the order of adding
  std::unordered_map<const Operation*, quint64> orders_;
  std::set<ReadyKey> ready_;  // not started and ready when last asked
  quint64 nextOrder_ = 0;
  std::deque<std::shared_ptr<Operation>> startRequests_;
  int running_ = 0;
  int idleWorkers_ = 0;
  int maxConcurrent_ = kDefaultMaxConcurrentOperationCount;
  bool suspended_ = false;
  bool closed_ = false;
  QString name_;
  std::shared_ptr<Core> keepAlive_;  // set while entries_ is not empty
};

void OperationQueue::Core::add(const std::shared_ptr<Operation>& operation) {
  std::weak_ptr<Core> weakCore = weak_from_this();
  const Operation* key = operation.get();
  if (!operation->attachToQueue([weakCore, key] {
        if (auto core = weakCore.lock()) core->operationChanged(key);
      })) {
    qWarning("OperationQueue: an operation that is finished or already queued was not added");
    return;
  }
  std::lock_guard lock(mutex_);
  // A finish that raced with adding finds no entry; checking here, under the
  // lock its notice must take, keeps a settled operation out for good.
  if (operation->isSettled()) return;
  const quint64 order = nextOrder_++;
  Entry& entry = entries_.emplace(order, Entry{operation, order}).first->second;
  orders_.emplace(key, order);
  if (operation->isReady()) markReady(entry);
  if (!keepAlive_) keepAlive_ = shared_from_this();
  startReadyOperations();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::Core::operations() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Operation>> result;
  result.reserve(entries_.size());
  for (const auto& [order, entry] : entries_) result.push_back(entry.operation);
  return result;
}

int OperationQueue::Core::operationCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

int OperationQueue::Core::maxConcurrentOperationCount() const {
  std::lock_guard lock(mutex_);
  return maxConcurrent_;
}

void OperationQueue::Core::setMaxConcurrentOperationCount(int count) {
  std::lock_guard lock(mutex_);
  maxConcurrent_ = count;
  startReadyOperations();
}

bool OperationQueue::Core::isSuspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

void OperationQueue::Core::setSuspended(bool suspended) {
  std::lock_guard lock(mutex_);
  suspended_ = suspended;
  startReadyOperations();
}

QString OperationQueue::Core::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void OperationQueue::Core::setName(const QString& name) {
  std::lock_guard lock(mutex_);
  name_ = name;
}

bool OperationQueue::Core::waitUntilEmpty(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return MainQueue::waitFor(
      emptied_, lock, [this] { return entries_.empty(); }, deadline);
}

void OperationQueue::Core::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  workAvailable_.notify_all();
}

// Called by an operation of this queue, or by a predecessor of one, whenever
// it finishes or may have become ready.
void OperationQueue::Core::operationChanged(const Operation* operation) {
  // Released only after the lock: the last reference to an operation may run
  // its destructor, and the last reference to the core ends the core.
  std::shared_ptr<Operation> finished;
  std::shared_ptr<Core> release;
  std::lock_guard lock(mutex_);
  const auto order = orders_.find(operation);
  if (order == orders_.end()) return;
  const auto found = entries_.find(order->second);
  Entry& entry = found->second;
  // Finished is not enough: a predecessor's notice may come while the operation's
  // completion block still runs, and waiters are promised that it has run.
  if (entry.operation->isSettled()) {
    if (entry.started) --running_;
    if (entry.readyKey) ready_.erase(*entry.readyKey);
    finished = std::move(entry.operation);
    orders_.erase(order);
    entries_.erase(found);
    if (entries_.empty()) {
      emptied_.notify_all();
      release = std::move(keepAlive_);
    }
  } else if (!entry.started && !entry.readyKey && entry.operation->isReady()) {
    markReady(entry);
  }
  startReadyOperations();
}

void OperationQueue::Core::startReadyOperations() {
  if (suspended_) return;
  const int limit = concurrencyLimit();
  while (running_ < limit) {
    Entry* entry = nextReadyEntry();
    if (!entry) return;
    ready_.erase(*entry->readyKey);
    entry->readyKey.reset();
    entry->started = true;
    ++running_;
    handToWorker(entry->operation);
  }
}

OperationQueue::Core::Entry* OperationQueue::Core::nextReadyEntry() {
  while (!ready_.empty()) {
    Entry& entry = entries_.at(ready_.begin()->second);
    // A dependency added after the operation was queued makes it wait again; its
    // end tells the queue.
    if (entry.operation->isReady()) return &entry;
    markWaiting(entry);
  }
  return nullptr;
}

void OperationQueue::Core::markReady(Entry& entry) {
  entry.readyKey = ReadyKey{-int(entry.operation->queuePriority()), entry.order};
  ready_.insert(*entry.readyKey);
}

void OperationQueue::Core::markWaiting(Entry& entry) {
  if (entry.readyKey) ready_.erase(*entry.readyKey);
  entry.readyKey.reset();
}

int OperationQueue::Core::concurrencyLimit() const {
  if (maxConcurrent_ >= 0) return maxConcurrent_;
  // Operations often wait on the network or on a store queue rather than
  // compute, so the default runs more of them than there are cores.
  return std::max(4, 2 * QThread::idealThreadCount());
}

void OperationQueue::Core::handToWorker(const std::shared_ptr<Operation>& operation) {
  startRequests_.push_back(operation);
  if (static_cast<int>(startRequests_.size()) <= idleWorkers_) {
    workAvailable_.notify_one();
    return;
  }
  std::thread([core = shared_from_this()] { core->runWorker(); }).detach();
}

void OperationQueue::Core::runWorker() {
  // An idle worker lingers a while so that a busy queue does not start a
  // thread per operation.
  constexpr auto kIdleLifetime = std::chrono::seconds(10);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (startRequests_.empty()) {
      ++idleWorkers_;
      workAvailable_.wait_for(lock, kIdleLifetime, [this] { return !startRequests_.empty() || closed_; });
      --idleWorkers_;
      if (startRequests_.empty()) return;
    }
    auto operation = std::move(startRequests_.front());
    startRequests_.pop_front();
    lock.unlock();
    operation->start();
    operation.reset();
    lock.lock();
  }
}

OperationQueue::OperationQueue(const QString& name) : core_(std::make_shared<Core>()) {
  core_->setName(name);
}

OperationQueue::~OperationQueue() {
  core_->close();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  if (operation) core_->add(operation);
}

void OperationQueue::addOperation(std::function<void()> block) {
  core_->add(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished) {
  for (const auto& operation : operations) addOperation(operation);
  if (!waitUntilFinished) return;
  for (const auto& operation : operations)
    if (operation) operation->waitUntilFinished();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  return core_->operations();
}

int OperationQueue::operationCount() const {
  return core_->operationCount();
}

int OperationQueue::maxConcurrentOperationCount() const {
  return core_->maxConcurrentOperationCount();
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  core_->setMaxConcurrentOperationCount(count);
}

bool OperationQueue::isSuspended() const {
  return core_->isSuspended();
}

void OperationQueue::setSuspended(bool suspended) {
  core_->setSuspended(suspended);
}

QString OperationQueue::name() const {
  return core_->name();
}

void OperationQueue::setName(const QString& name) {
  core_->setName(name);
}

void OperationQueue::cancelAllOperations() {
  // Outside the queue's lock: a cancel may finish its operation at once, and
  // that notice takes the lock.
  for (const auto& operation : core_->operations()) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  core_->waitUntilEmpty(std::chrono::steady_clock::time_point::max());
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::steady_clock::time_point deadline) {
  return core_->waitUntilEmpty(deadline);
}

}  // namespace tidewell
