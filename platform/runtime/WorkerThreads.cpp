#include "platform/runtime/WorkerThreads.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <semaphore>
#include <thread>

namespace tidewell {

struct WorkerThreads::Worker {
  std::thread thread;
  // Released when a job has been handed over, or when the threads end.
  std::binary_semaphore wake{0};
  // The next job: handed in under the lock while the worker waits or before its
  // thread starts, or taken by the worker itself from the queue.
  std::function<void()> job;
};

WorkerThreads::WorkerThreads(int threads, const QString& name)
    : maximum_(std::max(1, threads)), name_(name) {}

WorkerThreads::~WorkerThreads() {
  std::deque<Worker*> waiting;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    jobs_.clear();
    waiting.swap(waiting_);
  }
  for (Worker* worker : waiting) worker->wake.release();
  // No thread is added once ending_ is set.
  for (const std::unique_ptr<Worker>& worker : workers_) worker->thread.join();
}

void WorkerThreads::start(std::function<void()> job) {
  Worker* handedTo = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (ending_) return;
    if (!waiting_.empty()) {
      // The thread that has waited longest: jobs spread over all the threads.
      // Handed to the one that came free last, they gathered on fewer threads,
      // whose allocator arenas then kept far more memory freed elsewhere (the
      // timeline's decoders peaked 60-120 MB higher).
      handedTo = waiting_.front();
      waiting_.pop_front();
      handedTo->job = std::move(job);
    } else if (static_cast<int>(workers_.size()) < maximum_) {
      auto worker = std::make_unique<Worker>();
      worker->job = std::move(job);
      Worker& made = *worker;
      workers_.push_back(std::move(worker));
      made.thread = std::thread([this, &made] { run(made); });
      return;
    } else {
      jobs_.push_back(std::move(job));
      return;
    }
  }
  handedTo->wake.release();
}

void WorkerThreads::run(Worker& worker) {
  // Named for the system's tools; the kernel keeps 15 bytes.
  pthread_setname_np(pthread_self(), name_.toUtf8().left(15).constData());
  for (;;) {
    if (worker.job) {
      const std::function<void()> job = std::move(worker.job);
      worker.job = nullptr;
      job();
    }
    {
      std::lock_guard lock(mutex_);
      if (ending_) return;
      if (!jobs_.empty()) {
        worker.job = std::move(jobs_.front());
        jobs_.pop_front();
        continue;
      }
      waiting_.push_back(&worker);
    }
    worker.wake.acquire();
  }
}

}  // namespace tidewell
