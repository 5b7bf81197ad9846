/*
 * Wraps one sync step as an operation. A plain step is adapted into the standalone-aware form by
 * ignoring the flag. The operation works through the device's context, and its result is the
 * step's optional error.
 */
#include "cloud/CloudStepOperation.h"

#include "cloud/CloudSyncDevice.h"

namespace tidewell {

CloudStepOperation::CloudStepOperation(QString name, CloudSyncDevice& device, Step step)
    : CloudStepOperation(std::move(name), device,
                         [step = std::move(step)](CloudSyncDevice& on, bool) { return step(on); }) {}

CloudStepOperation::CloudStepOperation(QString name, CloudSyncDevice& device, StandaloneAwareStep step)
    : name_(std::move(name)), device_(device), step_(std::move(step)) {
  setManagedObjectContext(device.contextReference());
}

void CloudStepOperation::start() {
  // When execution does not begin, the step never runs and finish is not called.
  if (!beginExecution()) return;
  finish(step_(device_, standalone()));
}

}  // namespace tidewell
