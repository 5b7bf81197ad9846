#pragma once

#include "platform/runtime/Error.h"
#include "refresh/SyncOperation.h"

#include <functional>
#include <memory>
#include <optional>

namespace tidewell {

class CloudSyncDevice;

// One step of the sync (an upload, the zone downloads, the account check) as an
// operation of the sync queues. The step runs on the queue's worker and waits for
// its cloud calls there; its store work goes through the device's context.
class CloudStepOperation : public SyncOperation {
 public:
  using Step = std::function<std::optional<Error>(CloudSyncDevice& device)>;
  // A step that behaves otherwise when it runs on its own, outside a sync.
  using StandaloneAwareStep = std::function<std::optional<Error>(CloudSyncDevice& device, bool standalone)>;

  CloudStepOperation(QString name, CloudSyncDevice& device, Step step);
  CloudStepOperation(QString name, CloudSyncDevice& device, StandaloneAwareStep step);

  const QString& name() const { return name_; }
  void start() override;

 private:
  QString name_;
  CloudSyncDevice& device_;
  StandaloneAwareStep step_;
};

}  // namespace tidewell
