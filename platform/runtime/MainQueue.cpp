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
  if (!isCurrent()) {
    changed.wait(lock, done);
    return;
  }
  // Blocks queued here arrive as posted events, not through `changed`, so the
  // wait wakes now and then to run them.
  constexpr auto kServeInterval = std::chrono::milliseconds(5);
  while (!done()) {
    lock.unlock();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lock.lock();
    changed.wait_for(lock, kServeInterval, done);
  }
}

}  // namespace tidewell
