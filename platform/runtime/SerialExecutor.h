#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace tidewell {

// A private serial queue: one thread of its own with a Qt event loop, running
// blocks one after another in the order they were handed in. Timers and network
// objects may live on it too.
class SerialExecutor {
 public:
  explicit SerialExecutor(const QString& name = QString());
  ~SerialExecutor();  // runs what is queued, then stops the thread
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void async(std::function<void()> block);
  // Runs the block on the queue and waits for it; inline when already on it.
  void sync(const std::function<void()>& block);
  bool isCurrent() const;

  // An object living on the queue's thread, for connections and timers.
  QObject* anchor() const;
  QThread* thread() const;

 private:
  std::unique_ptr<QThread> thread_;
  QObject* anchor_ = nullptr;
};

}  // namespace tidewell
