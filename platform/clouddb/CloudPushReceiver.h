#pragma once

#include "platform/runtime/SerialExecutor.h"
#include "platform/runtime/TargetQueue.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QTimer;

namespace tidewell {

class CloudServer;

// Collects the silent pushes the server queued for one device and hands each to the
// handler on the chosen queue, in the order they were sent: one push at a time, the
// next only once the handler has returned from the one before, also when the queue
// is the shared pool. It learns of new pushes from its signal file in the container,
// and looks now and then in case a file notice was lost.
class CloudPushReceiver {
 public:
  using Handler = std::function<void(const QVariantMap& userInfo)>;

  CloudPushReceiver(std::shared_ptr<CloudServer> server, QString deviceIdentifier, TargetQueue queue,
                    Handler handler);
  // Stops listening; the device gets no further pushes.
  ~CloudPushReceiver();
  CloudPushReceiver(const CloudPushReceiver&) = delete;
  CloudPushReceiver& operator=(const CloudPushReceiver&) = delete;

 private:
  struct Delivery;

  void collect();
  static void handOverNext(const std::shared_ptr<Delivery>& delivery);

  std::shared_ptr<CloudServer> server_;
  const QString deviceIdentifier_;
  const QString signalPath_;
  // Shared with the hand-over blocks, which may still run after the receiver is gone.
  std::shared_ptr<Delivery> delivery_;
  SerialExecutor executor_;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace tidewell
