#pragma once

#include "platform/runtime/Notification.h"
#include "platform/runtime/TargetQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tidewell {

// Named notifications from any thread to any number of observers. An observer
// that names no queue runs synchronously on the poster's thread; one that
// names a queue runs there later. Observers may post and add or remove
// observers from their blocks.
class NotificationCenter {
 public:
  using ObserverToken = quint64;
  using Block = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // `object` filters by the posted object (an invalid QVariant takes any).
  ObserverToken addObserver(const QString& name, const QVariant& object, TargetQueue queue, Block block);
  ObserverToken addObserver(const QString& name, const QVariant& object, Block block);
  // Once this returns the observer is not called again, not even for a post
  // that is under way or a delivery waiting on its queue. A call already
  // running on another thread is not waited for.
  void removeObserver(ObserverToken token);

  void post(const QString& name, const QVariant& object = QVariant(), const QVariantMap& userInfo = {});

 private:
  struct Observer;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Observer>> observers_;  // in the order of adding
  ObserverToken nextToken_ = 1;
};

}  // namespace tidewell
