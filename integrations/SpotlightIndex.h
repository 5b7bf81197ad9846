#pragma once

#include "refresh/SearchIndexRemoval.h"

#include <memory>

namespace tidewell {

class SearchableIndex;

// The program's one handle on the "Tidewell Index", and the removals that the
// truncation and deletion steps send to it.
class SpotlightIndex : public SearchIndexRemoval {
 public:
  static std::shared_ptr<SearchableIndex> shared();

  explicit SpotlightIndex(std::shared_ptr<SearchableIndex> index = nullptr);

  void removeItems(const QStringList& identifiers) override;
  void removeDomain(const QString& domainIdentifier) override;

  // Empties the index so that the next run offers every stored article again:
  // stops the runs that are queued or going first, so none writes behind it.
  void removeAll() override;

  // Adds one indexing run to the sync manager's index queue.
  static void indexNewArticles();

 private:
  std::shared_ptr<SearchableIndex> index_;
};

}  // namespace tidewell
