#pragma once

#include "refresh/SearchIndexRemoval.h"

#include <atomic>

namespace tidewell::test {

// Installed for its lifetime: counts how often the whole search index is emptied.
class RecordingSearchIndexRemoval : public SearchIndexRemoval {
 public:
  RecordingSearchIndexRemoval() { SearchIndexRemoval::install(this); }
  ~RecordingSearchIndexRemoval() override { SearchIndexRemoval::install(nullptr); }
  void removeItems(const QStringList&) override {}
  void removeAll() override { ++emptied; }

  std::atomic<int> emptied{0};
};

}  // namespace tidewell::test
