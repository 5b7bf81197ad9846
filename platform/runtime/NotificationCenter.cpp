#include "platform/runtime/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace tidewell {

struct NotificationCenter::Observer {
  ObserverToken token;
  QString name;
  QVariant object;
  TargetQueue queue;
  Block block;
  std::atomic<bool> removed{false};

  bool matches(const QString& postedName, const QVariant& postedObject) const {
    return name == postedName && (!object.isValid() || object == postedObject);
  }
  void deliver(const Notification& notification) const {
    if (!removed.load()) block(notification);
  }
};

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: other threads may post until the process ends.
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, const QVariant& object,
                                                                  TargetQueue queue, Block block) {
  auto observer = std::make_shared<Observer>();
  observer->name = name;
  observer->object = object;
  observer->queue = queue;
  observer->block = std::move(block);
  std::lock_guard lock(mutex_);
  observer->token = nextToken_++;
  observers_.push_back(observer);
  return observer->token;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, const QVariant& object,
                                                                  Block block) {
  return addObserver(name, object, TargetQueue(), std::move(block));
}

void NotificationCenter::removeObserver(ObserverToken token) {
  std::shared_ptr<Observer> removed;  // its block is released outside the lock
  std::lock_guard lock(mutex_);
  auto found = std::find_if(observers_.begin(), observers_.end(),
                            [token](const auto& observer) { return observer->token == token; });
  if (found == observers_.end()) return;
  removed = std::move(*found);
  removed->removed = true;
  observers_.erase(found);
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& observer : observers_)
      if (observer->matches(name, object)) matching.push_back(observer);
  }
  const Notification notification(name, object, userInfo);
  for (const auto& observer : matching) {
    if (observer->queue.isNamed())
      observer->queue.async([observer, notification] { observer->deliver(notification); });
    else
      observer->deliver(notification);
  }
}

}  // namespace tidewell
