#pragma once

#include "platform/objectstore/SortDescriptor.h"
#include "platform/predicate/Predicate.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tidewell {

// What to fetch: rows of one entity matching a predicate, in an order. By default
// the context's unsaved inserts, changes and deletions count as if saved.
struct FetchRequest {
  QString entityName;
  Predicate predicate;  // null: every row
  std::vector<SortDescriptor> sortDescriptors;
  int fetchLimit = 0;   // 0: no limit
  int fetchOffset = 0;
  // 0: objects come loaded. Otherwise they come as faults that load this many at a
  // time when one of them is first read, so long lists never load all rows at once.
  int fetchBatchSize = 0;
  // Columns to load with the fetch (empty: every column that is not lazy); the
  // others load when first read.
  QStringList propertiesToFetch;
  // Objects the context holds already take the fetched values (their unsaved
  // changes stay); otherwise they keep the values they have.
  bool shouldRefreshRefetchedObjects = false;
  bool includesPendingChanges = true;

  FetchRequest() = default;
  explicit FetchRequest(QString entityName, Predicate predicate = {},
                        std::vector<SortDescriptor> sortDescriptors = {})
      : entityName(std::move(entityName)),
        predicate(std::move(predicate)),
        sortDescriptors(std::move(sortDescriptors)) {}
};

}  // namespace tidewell
