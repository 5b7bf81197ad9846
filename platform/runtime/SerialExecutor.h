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

  // Ends the queue for good: blocks not yet started are dropped, the one
  // running is waited for (unless this is called from it), and blocks handed
  // in later, by async or sync, are dropped. A queue that lives as long as the
  // process stops so while the application object goes: its blocks use parts
  // of Qt that are torn down then, and must not run on into the process's end.
  void stop();
  bool isStopped() const;

  // An object living on the queue's thread, for connections and timers.
  QObject* anchor() const;
  QThread* thread() const;

 private:
  struct Gate;
  // Shared with the blocks in flight, which may outlive this object.
  std::shared_ptr<Gate> gate_;
  std::unique_ptr<QThread> thread_;
  QObject* anchor_ = nullptr;
};

}  // namespace tidewell
