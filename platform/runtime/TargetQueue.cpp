#include "platform/runtime/TargetQueue.h"

#include "platform/runtime/MainQueue.h"
#include "platform/runtime/SerialExecutor.h"

#include <QThreadPool>

namespace tidewell {

TargetQueue TargetQueue::main() {
  TargetQueue queue;
  queue.kind_ = Kind::Main;
  return queue;
}

TargetQueue TargetQueue::serial(SerialExecutor& executor) {
  TargetQueue queue;
  queue.kind_ = Kind::Serial;
  queue.executor_ = &executor;
  return queue;
}

void TargetQueue::async(std::function<void()> block) const {
  switch (kind_) {
    case Kind::Main:
      MainQueue::async(std::move(block));
      return;
    case Kind::Serial:
      executor_->async(std::move(block));
      return;
    case Kind::None:
      QThreadPool::globalInstance()->start(std::move(block));
      return;
  }
}

}  // namespace tidewell
