#include "platform/runtime/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>

namespace tidewell {

void MainQueue::async(std::function<void()> block) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
}

void MainQueue::sync(const std::function<void()>& block) {
  auto* app = QCoreApplication::instance();
  if (!app || isCurrent()) {
    block();
    return;
  }
  QMetaObject::invokeMethod(app, block, Qt::BlockingQueuedConnection);
}

bool MainQueue::isCurrent() {
  auto* app = QCoreApplication::instance();
  return app ? QThread::currentThread() == app->thread() : false;
}

void MainQueue::waitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                        const std::function<bool()>& done) {
  waitFor(changed, lock, done, std::chrono::steady_clock::time_point::max());
}

bool MainQueue::waitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                        const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  if (!isCurrent()) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      changed.wait(lock, done);
      return true;
    }
    return changed.wait_until(lock, deadline, done);
  }
  // Blocks queued here arrive as posted events, not through `changed`, so the
  // wait wakes now and then to run them.
  constexpr auto kServeInterval = std::chrono::milliseconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    lock.unlock();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lock.lock();
    changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kServeInterval), done);
  }
  return true;
}

}  // namespace tidewell
