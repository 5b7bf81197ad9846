#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <vector>

namespace tidewell {

class ManagedObjectContext;

// What one save committed, posted to the other contexts of the store so they can
// bring their objects up to date (ManagedObjectContext::mergeChangesFromContextDidSave).
struct SaveNotification {
  QString storeIdentifier;
  // The context that saved; only compared, never dereferenced by receivers.
  const ManagedObjectContext* source = nullptr;
  std::vector<ObjectID> inserted;
  std::vector<ObjectID> updated;
  std::vector<ObjectID> deleted;

  bool isEmpty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

}  // namespace tidewell
