#include "platform/runtime/SerialExecutor.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace tidewell {

// Once stopped, nothing more is posted to the anchor (it goes with the thread)
// and blocks posted before the stop are skipped when their turn comes.
struct SerialExecutor::Gate {
  std::mutex mutex;
  std::atomic<bool> stopped{false};
};

SerialExecutor::SerialExecutor(const QString& name)
    : gate_(std::make_shared<Gate>()), thread_(std::make_unique<QThread>()) {
  if (!name.isEmpty()) thread_->setObjectName(name);
  anchor_ = new QObject;
  anchor_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, anchor_, &QObject::deleteLater);
  thread_->start();
}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(gate_->mutex);
    // Queued blocks run before the quit request, which is queued behind them.
    if (!gate_->stopped)
      QMetaObject::invokeMethod(anchor_, [thread = thread_.get()] { thread->quit(); }, Qt::QueuedConnection);
  }
  if (isCurrent()) {
    // Destroyed from one of its own blocks: the thread outlives this object. The
    // thread that made it may have no event loop to take a deferred delete, so a
    // helper waits for the loop to end and frees it.
    std::thread([thread = thread_.release()] {
      thread->wait();
      delete thread;
    }).detach();
    return;
  }
  thread_->wait();
}

void SerialExecutor::stop() {
  {
    std::lock_guard lock(gate_->mutex);
    if (gate_->stopped) return;
    gate_->stopped = true;
  }
  thread_->quit();
  if (!isCurrent()) thread_->wait();
}

void SerialExecutor::async(std::function<void()> block) {
  std::lock_guard lock(gate_->mutex);
  if (gate_->stopped) return;
  QMetaObject::invokeMethod(
      anchor_,
      [gate = gate_, block = std::move(block)] {
        if (!gate->stopped) block();
      },
      Qt::QueuedConnection);
}

void SerialExecutor::sync(const std::function<void()>& block) {
  if (isCurrent()) {
    if (!gate_->stopped) block();
    return;
  }
  // The caller is let go when the posted call is freed: after it ran, or when a
  // stop dropped it. The lock is held only to post, so the block may hand more
  // work to this queue and a stop never waits for this caller.
  struct Release {
    std::promise<void> done;
    ~Release() { done.set_value(); }
  };
  auto release = std::make_shared<Release>();
  std::future<void> finished = release->done.get_future();
  {
    std::lock_guard lock(gate_->mutex);
    if (gate_->stopped) return;
    QMetaObject::invokeMethod(
        anchor_,
        [gate = gate_, &block, release = std::move(release)] {
          if (!gate->stopped) block();
        },
        Qt::QueuedConnection);
  }
  finished.wait();
}

bool SerialExecutor::isStopped() const { return gate_->stopped; }

bool SerialExecutor::isCurrent() const { return QThread::currentThread() == thread_.get(); }

QObject* SerialExecutor::anchor() const { return anchor_; }

QThread* SerialExecutor::thread() const { return thread_.get(); }

}  // namespace tidewell
