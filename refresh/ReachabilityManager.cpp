/*
 * Wraps the platform watcher, forwarding its changes to one atomic delegate pointer and answering
 * state queries directly from it.
 */
#include "refresh/ReachabilityManager.h"

#include "platform/net/Reachability.h"
#include "refresh/ReachabilityManagerDelegate.h"

#include <QObject>

namespace tidewell {

ReachabilityManager& ReachabilityManager::shared() {
  // Allocated once and never deleted, so it outlives every caller.
  static ReachabilityManager* const instance = new ReachabilityManager(Reachability::shared());
  return *instance;
}

ReachabilityManager::ReachabilityManager(Reachability& monitor) : monitor_(monitor) {}

ReachabilityManager::~ReachabilityManager() { QObject::disconnect(connection_); }

void ReachabilityManager::startMonitoring() {
  // A second call finds the connection set and adds no second forward.
  if (connection_) return;
  // Direct: the delegate hears of the change on the watcher's own thread.
  connection_ = QObject::connect(
      &monitor_, &Reachability::connectionChanged, &monitor_,
      [this](bool connected) {
        // Read at each change; with no delegate set, the change is dropped.
        if (ReachabilityManagerDelegate* delegate = delegate_.load()) delegate->connectionChanged(connected);
      },
      Qt::DirectConnection);
}

bool ReachabilityManager::isConnected() const { return monitor_.isConnected(); }

bool ReachabilityManager::isExpensiveOrConstrained() const { return monitor_.isMetered(); }

}  // namespace tidewell
