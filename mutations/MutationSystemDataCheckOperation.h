#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

namespace tidewell {

class Category;
class ManagedObjectContext;

// Makes sure the store holds the system folder "Smart Filters" and its three smart
// lists; queued at every launch. Existing rows keep their place; one whose title was
// changed by hand gets its name back.
class MutationSystemDataCheckOperation : public SyncOperation {
 public:
  // How long after a save the sidebar is told to reload.
  static constexpr qint64 kFeedsUpdatedDelayMilliseconds = 1000;

  MutationSystemDataCheckOperation();
  ~MutationSystemDataCheckOperation() override;

  void start() override;

 private:
  void ensureSystemData();
  static void ensureSmartList(ManagedObjectContext& context, const QString& guid, const QString& title,
                              Category* folder, qint64 position, bool smart);
};

}  // namespace tidewell
