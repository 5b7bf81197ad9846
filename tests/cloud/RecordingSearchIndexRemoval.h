#pragma once

#include "refresh/SearchIndexRemoval.h"

#include <atomic>
#include <mutex>

namespace tidewell::test {

// Installed for its lifetime: counts how often the whole search index is emptied,
// and keeps the domains (feeds) whose items were removed.
class RecordingSearchIndexRemoval : public SearchIndexRemoval {
 public:
  RecordingSearchIndexRemoval() { SearchIndexRemoval::install(this); }
  ~RecordingSearchIndexRemoval() override { SearchIndexRemoval::install(nullptr); }
  void removeItems(const QStringList&) override {}
  void removeDomain(const QString& domainIdentifier) override {
    std::lock_guard lock(mutex_);
    domains_ << domainIdentifier;
  }
  void removeAll() override { ++emptied; }

  QStringList removedDomains() const {
    std::lock_guard lock(mutex_);
    return domains_;
  }

  std::atomic<int> emptied{0};

 private:
  mutable std::mutex mutex_;
  QStringList domains_;
};

}  // namespace tidewell::test
