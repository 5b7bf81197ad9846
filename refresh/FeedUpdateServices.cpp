/*
 * Holds one process-wide maker behind a mutex. install replaces the maker. make copies it under
 * the lock and calls the copy after the lock is released, so a maker that runs long or calls
 * install does not block on or deadlock the mutex.
 */
#include "refresh/FeedUpdateServices.h"

#include "refresh/SyncOperation.h"

#include <mutex>

namespace tidewell {

namespace {

std::mutex& makerMutex() {
  static std::mutex mutex;
  return mutex;
}

FeedUpdateServices::Maker& installedMaker() {
  static FeedUpdateServices::Maker maker;
  return maker;
}

}  // namespace

void FeedUpdateServices::install(Maker maker) {
  std::lock_guard lock(makerMutex());
  installedMaker() = std::move(maker);
}

std::shared_ptr<SyncOperation> FeedUpdateServices::make(const QString& channelGuid, const QString& field,
                                                        const QVariant& value, bool notify) {
  Maker maker;
  {
    std::lock_guard lock(makerMutex());
    maker = installedMaker();
  }
  return maker ? maker(channelGuid, field, value, notify) : nullptr;
}

}  // namespace tidewell
