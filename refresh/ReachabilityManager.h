#pragma once

#include <QMetaObject>

#include <atomic>

namespace tidewell {

class Reachability;
class ReachabilityManagerDelegate;

// Whether the network can be used, for the refresh orders and the commands that
// need it, and the one listener that hears of every change.
class ReachabilityManager {
 public:
  static ReachabilityManager& shared();
  explicit ReachabilityManager(Reachability& monitor);
  ~ReachabilityManager();
  ReachabilityManager(const ReachabilityManager&) = delete;
  ReachabilityManager& operator=(const ReachabilityManager&) = delete;

  // Not owned; never cleared once monitoring runs.
  void setDelegate(ReachabilityManagerDelegate* delegate) { delegate_.store(delegate); }
  ReachabilityManagerDelegate* delegate() const { return delegate_.load(); }

  // Starts passing changes to the delegate; once.
  void startMonitoring();
  // Answered from any thread.
  bool isConnected() const;
  // The path costs by volume: the refresh timer then keeps its schedule when the
  // interval changes.
  bool isExpensiveOrConstrained() const;
  Reachability& monitor() { return monitor_; }

 private:
  Reachability& monitor_;
  std::atomic<ReachabilityManagerDelegate*> delegate_{nullptr};
  QMetaObject::Connection connection_;
};

}  // namespace tidewell
