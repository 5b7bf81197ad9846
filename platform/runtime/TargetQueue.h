#pragma once

#include <functional>

namespace tidewell {

class SerialExecutor;

// Names where a block handed over for later runs: the main queue, a serial
// executor, or no queue in particular. Timers and notification observers take
// one. The executor must outlive every block handed to it.
class TargetQueue {
 public:
  TargetQueue() = default;  // no queue named
  static TargetQueue main();
  static TargetQueue serial(SerialExecutor& executor);

  bool isNamed() const { return kind_ != Kind::None; }
  // Runs the block later on the named queue; without one, on a thread of the
  // process's shared pool.
  void async(std::function<void()> block) const;

 private:
  enum class Kind { None, Main, Serial };
  Kind kind_ = Kind::None;
  SerialExecutor* executor_ = nullptr;
};

}  // namespace tidewell
