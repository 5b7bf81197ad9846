/*
 * Maps each feed guid to its recorded download time under one mutex, and take looks the entry up
 * and erases it in the same locked step.
 */
#include "refresh/FreshDownloads.h"

namespace tidewell {

FreshDownloads& FreshDownloads::shared() {
  static FreshDownloads downloads;
  return downloads;
}

void FreshDownloads::record(const QString& feedGuid, const QDateTime& when) {
  std::lock_guard lock(mutex_);
  downloaded_.insert(feedGuid, when);
}

bool FreshDownloads::take(const QString& feedGuid, const QDateTime& now, qint64 seconds) {
  std::lock_guard lock(mutex_);
  const auto found = downloaded_.constFind(feedGuid);
  if (found == downloaded_.constEnd()) return false;
  // Example with the feed recorded at 10:00:00 and seconds 300: at 10:04:59 secsTo gives 299,
  // which is fresh, and at 10:05:00 it gives 300, which is not.
  const bool fresh = found.value().secsTo(now) < seconds;
  downloaded_.erase(found);
  return fresh;
}

}  // namespace tidewell
