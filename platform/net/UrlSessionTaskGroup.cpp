#include "platform/net/UrlSessionTaskGroup.h"

#include <algorithm>

#include "platform/net/UrlSessionEngine.h"
#include "platform/net/UrlSessionTask.h"
#include "platform/runtime/SerialExecutor.h"

namespace tidewell {

std::shared_ptr<UrlSessionTaskGroup> UrlSessionTaskGroup::create() {
  return std::shared_ptr<UrlSessionTaskGroup>(new UrlSessionTaskGroup);
}

void UrlSessionTaskGroup::close() {
  // Completions run only on the network thread, one at a time: once this block runs
  // there, none of them is half done, and the cancelled ones run inside it.
  UrlSessionEngine::networkQueue().sync([this] {
    std::vector<std::shared_ptr<UrlSessionTask>> running;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      for (const Member& member : tasks_) {
        if (std::shared_ptr<UrlSessionTask> alive = member.handle.lock()) running.push_back(std::move(alive));
      }
      tasks_.clear();
    }
    for (const std::shared_ptr<UrlSessionTask>& task : running)
      task->stop(UrlSessionTask::StopReason::Cancelled);
  });
}

void UrlSessionTaskGroup::add(const std::shared_ptr<UrlSessionTask>& task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  std::erase_if(tasks_, [](const Member& member) { return member.handle.expired(); });
  tasks_.push_back({task.get(), task});
}

void UrlSessionTaskGroup::remove(const UrlSessionTask* task) {
  std::lock_guard lock(mutex_);
  std::erase_if(tasks_, [task](const Member& member) { return member.task == task; });
}

}  // namespace tidewell
