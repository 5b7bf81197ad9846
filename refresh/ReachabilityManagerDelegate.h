#pragma once

namespace tidewell {

// The main window, told of every change of the network path so that it can start
// a refresh that became due while offline. Called on the network watcher's own
// thread; the receiver moves to the main queue itself before it touches views.
class ReachabilityManagerDelegate {
 public:
  virtual ~ReachabilityManagerDelegate() = default;
  virtual void connectionChanged(bool connected) = 0;
};

}  // namespace tidewell
