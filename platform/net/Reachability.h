#pragma once

#include <QObject>

#include <atomic>
#include <memory>

namespace tidewell {

class SerialExecutor;

// Whether the network can be used, answered from any thread at any moment.
// Watches the system's network state on a queue of its own; a machine without a
// network-state service counts as connected, so that nothing is held back on a
// guess.
class Reachability : public QObject {
  Q_OBJECT

 public:
  // Created on first use; lives as long as the process.
  static Reachability& shared();
  ~Reachability() override;

  bool isConnected() const { return connected_.load(); }
  // True when the system says the connection costs by volume (a phone's hotspot).
  bool isMetered() const { return metered_.load(); }

 Q_SIGNALS:
  // Emitted on the monitor's own thread at each change of either answer;
  // receivers in other threads get it queued.
  void connectionChanged(bool connected);

 private:
  Reachability();
  void startMonitoring();

  std::unique_ptr<SerialExecutor> monitorQueue_;
  std::atomic<bool> connected_{true};
  std::atomic<bool> metered_{false};
};

}  // namespace tidewell
