#pragma once

#include "refresh/SyncOperation.h"

#include <QByteArray>
#include <QDateTime>

#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

class Item;
class SearchableIndex;
struct SearchableItem;

// Offers every article stored since the previous run to the search index, in
// batches of at most 101 items, each acknowledged before the next begins. The run's
// progress is the creation date and row of the last article it fetched, stored
// only once the final batch has been committed, so an interrupted run is offered
// again in full by the next.
class MutationSpotlightIndexOperation : public SyncOperation {
 public:
  static constexpr int batchSize = 101;
  static constexpr int fetchLimit = 10000;
  static QString lastIndexDateKey();  // "spotlightLastIndexDate"
  // Articles sharing the stored creation date are told apart by their row.
  static QString lastIndexRowKey();  // "spotlightLastIndexRow"

  // `index` null: the shared "Tidewell Index".
  explicit MutationSpotlightIndexOperation(std::shared_ptr<SearchableIndex> index = nullptr);
  ~MutationSpotlightIndexOperation() override;

  void start() override;

  std::optional<SearchableItem> makeSearchableItem(Item* item) const;

 private:
  void fetchItems();
  void indexBatch(int start);
  void indexNextBatchLater(int start);
  void finishFinalBatch(std::vector<SearchableItem> batch);

  std::shared_ptr<SearchableIndex> index_;
  std::vector<Item*> items_;
  bool includeImage_ = false;
};

}  // namespace tidewell
