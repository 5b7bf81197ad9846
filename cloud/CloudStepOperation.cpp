#include "cloud/CloudStepOperation.h"

#include "cloud/CloudSyncDevice.h"

namespace tidewell {

CloudStepOperation::CloudStepOperation(QString name, CloudSyncDevice& device, Step step)
    : name_(std::move(name)), device_(device), step_(std::move(step)) {
  setManagedObjectContext(device.contextReference());
}

void CloudStepOperation::start() {
  if (!beginExecution()) return;
  finish(step_(device_));
}

}  // namespace tidewell
