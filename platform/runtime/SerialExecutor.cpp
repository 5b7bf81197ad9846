#include "platform/runtime/SerialExecutor.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <thread>

namespace tidewell {

SerialExecutor::SerialExecutor(const QString& name) : thread_(std::make_unique<QThread>()) {
  if (!name.isEmpty()) thread_->setObjectName(name);
  anchor_ = new QObject;
  anchor_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, anchor_, &QObject::deleteLater);
  thread_->start();
}

SerialExecutor::~SerialExecutor() {
  // Queued blocks run before the quit request, which is queued behind them.
  QMetaObject::invokeMethod(anchor_, [thread = thread_.get()] { thread->quit(); }, Qt::QueuedConnection);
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

void SerialExecutor::async(std::function<void()> block) {
  QMetaObject::invokeMethod(anchor_, std::move(block), Qt::QueuedConnection);
}

void SerialExecutor::sync(const std::function<void()>& block) {
  if (isCurrent()) {
    block();
    return;
  }
  QMetaObject::invokeMethod(anchor_, block, Qt::BlockingQueuedConnection);
}

bool SerialExecutor::isCurrent() const { return QThread::currentThread() == thread_.get(); }

QObject* SerialExecutor::anchor() const { return anchor_; }

QThread* SerialExecutor::thread() const { return thread_.get(); }

}  // namespace tidewell
