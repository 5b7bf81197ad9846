/*
 * Keeps one user-facing error text per feed in a hash behind a mutex, so downloads finishing on
 * any thread can set, clear or read it.
 */
#include "refresh/FeedDownloadErrors.h"

namespace tidewell {

FeedDownloadErrors& FeedDownloadErrors::shared() {
  // Never destroyed: downloads may still end while the process winds down.
  static FeedDownloadErrors* const instance = new FeedDownloadErrors();
  return *instance;
}

std::optional<QString> FeedDownloadErrors::error(const ObjectID& feed) const {
  std::lock_guard lock(mutex_);
  const auto found = errors_.constFind(feed);
  if (found == errors_.constEnd()) return std::nullopt;
  return *found;
}

void FeedDownloadErrors::setError(const ObjectID& feed, const QString& text) {
  std::lock_guard lock(mutex_);
  // insert replaces an earlier text for the same feed, so only the latest failure is kept.
  errors_.insert(feed, text);
}

void FeedDownloadErrors::clear(const ObjectID& feed) {
  std::lock_guard lock(mutex_);
  errors_.remove(feed);
}

}  // namespace tidewell
