#include "platform/runtime/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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

}  // namespace tidewell
