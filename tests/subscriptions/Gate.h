#pragma once

#include <future>

namespace tidewell::test {

// Holds whatever waits on it (a queued operation, a server's answer) until the test
// opens it, at the latest when the test ends, so that nothing is left waiting.
class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { open(); }

  void open() {
    if (!opened_) opening_.set_value();
    opened_ = true;
  }
  std::shared_future<void> opened() const { return openedFuture_; }

 private:
  std::promise<void> opening_;
  std::shared_future<void> openedFuture_ = opening_.get_future().share();
  bool opened_ = false;
};

}  // namespace tidewell::test
