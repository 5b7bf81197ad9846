/*
 * Hands out the installed removal or a do-nothing fallback, so callers never test for null; the
 * fallback overrides only removeItems and inherits the empty defaults.
 */
#include "refresh/SearchIndexRemoval.h"

#include <atomic>

namespace tidewell {

namespace {

class NoSearchIndexRemoval : public SearchIndexRemoval {
 public:
  void removeItems(const QStringList&) override {}
};

NoSearchIndexRemoval noRemoval;
std::atomic<SearchIndexRemoval*> installedRemoval{nullptr};

}  // namespace

SearchIndexRemoval& SearchIndexRemoval::installed() {
  SearchIndexRemoval* removal = installedRemoval.load();
  return removal ? *removal : noRemoval;
}

void SearchIndexRemoval::install(SearchIndexRemoval* removal) {
  installedRemoval.store(removal);
}

}  // namespace tidewell
