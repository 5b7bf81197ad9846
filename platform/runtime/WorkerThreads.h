#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tidewell {

// A few threads that run short jobs side by side, for work that comes in bursts
// and is waited for, such as the pictures of a screen. A job is handed straight
// to a waiting thread, which takes no shared lock to start it: a burst of jobs
// starts at once instead of its threads queueing for the pool's lock one after
// another as they wake. Threads are made as jobs need them, up to the number
// given, and stay; when all are busy, jobs wait in the order they came.
class WorkerThreads {
 public:
  WorkerThreads(int threads, const QString& name);
  // Drops the jobs not started, waits for those running and ends the threads.
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  void start(std::function<void()> job);

 private:
  struct Worker;
  void run(Worker& worker);

  const int maximum_;
  const QString name_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::deque<Worker*> waiting_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
};

}  // namespace tidewell
