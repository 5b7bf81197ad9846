#include "mutations/MutationCloudServices.h"

#include "refresh/ReachabilityManager.h"
#include "store/Settings.h"

#include <atomic>

namespace tidewell {

namespace {
std::atomic<MutationCloudServices*> installedServices{nullptr};
}

MutationCloudServices* MutationCloudServices::installed() {
  return installedServices.load();
}

void MutationCloudServices::install(MutationCloudServices* services) {
  installedServices.store(services);
}

MutationCloudServices* MutationCloudServices::reachable() {
  if (!Settings::shared().defaultUseCloudKit()) return nullptr;
  MutationCloudServices* services = installed();
  return services && services->isConnected() ? services : nullptr;
}

bool MutationCloudServices::isConnected() const {
  return ReachabilityManager::shared().isConnected();
}

std::shared_ptr<SyncOperation> MutationCloudServices::makeFeedResync(const QString&) {
  return nullptr;
}

std::shared_ptr<SyncOperation> MutationCloudServices::makeResyncAll(bool, bool) {
  return nullptr;
}

}  // namespace tidewell
