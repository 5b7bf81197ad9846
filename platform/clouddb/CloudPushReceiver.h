#pragma once

#include "platform/runtime/SerialExecutor.h"
#include "platform/runtime/TargetQueue.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QFileSystemWatcher;
class QTimer;

namespace tidewell {

class CloudServer;

// Collects the silent pushes the server queued for one device and hands each to the
// handler on the chosen queue, in the order they were sent: one push at a time, the
// next only once the handler has returned from the one before, also when the queue
// is the shared pool. It learns of new pushes from its signal file in the container,
// or, from a server that has no such file, by waiting on the server on a thread of
// its own; and it looks now and then in case a notice was lost.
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
  void waitOnServer();
  static void handOverNext(const std::shared_ptr<Delivery>& delivery);

  std::shared_ptr<CloudServer> server_;
  const QString deviceIdentifier_;
  const QString signalPath_;
  // Shared with the hand-over blocks, which may still run after the receiver is gone.
  std::shared_ptr<Delivery> delivery_;
  SerialExecutor executor_;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* timer_ = nullptr;
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::atomic<bool> registered_ = false;
  std::thread waiter_;
};

}  // namespace tidewell
