#include "refresh/MutationServices.h"

#include <atomic>

namespace tidewell {

namespace {
// Atomic so install() and installed() may run on different threads; null until something installs
// services.
std::atomic<MutationServices*> installedServices{nullptr};
}

MutationServices* MutationServices::installed() { return installedServices.load(); }

void MutationServices::install(MutationServices* services) { installedServices.store(services); }

}  // namespace tidewell
