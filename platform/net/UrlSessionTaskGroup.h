#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tidewell {

class UrlSessionTask;

// The tasks whose completions reach one owner's objects (the contexts of a store,
// say). Before the owner lets those objects go, it closes the group: every task of
// the group that has not completed is cancelled, and has run its completion by the
// time close() returns. A task started in a closed group fails at once with the
// cancelled error and never touches the network. So no reply that comes late can
// run a completion into objects the owner has torn down.
class UrlSessionTaskGroup {
 public:
  static std::shared_ptr<UrlSessionTaskGroup> create();
  UrlSessionTaskGroup(const UrlSessionTaskGroup&) = delete;
  UrlSessionTaskGroup& operator=(const UrlSessionTaskGroup&) = delete;

  // Waits for a completion that is running on the network thread; from any thread,
  // also from a completion itself. Closing twice does nothing more. The completions
  // run while the closing thread waits, so none of them may wait for that thread.
  void close();
  bool isClosed() const { return closed_.load(); }

 private:
  friend class UrlSession;
  friend class UrlSessionTask;
  UrlSessionTaskGroup() = default;

  void add(const std::shared_ptr<UrlSessionTask>& task);
  void remove(const UrlSessionTask* task);

  std::mutex mutex_;
  std::atomic<bool> closed_{false};
  struct Member {
    const UrlSessionTask* task;
    std::weak_ptr<UrlSessionTask> handle;
  };
  std::vector<Member> tasks_;
};

}  // namespace tidewell
