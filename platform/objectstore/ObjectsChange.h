#pragma once

#include <vector>

namespace tidewell {

class ManagedObject;

// One batch of changes to a context's objects, as its objectsDidChange signal
// reports them: unsaved edits (gathered until the context processes its pending
// changes) or the changes merged from another context's save.
struct ObjectsChange {
  std::vector<ManagedObject*> inserted;
  std::vector<ManagedObject*> updated;
  std::vector<ManagedObject*> deleted;
  // Every object was dropped (reset, store replaced): holders of objects refetch.
  bool invalidatedAll = false;

  bool isEmpty() const { return inserted.empty() && updated.empty() && deleted.empty() && !invalidatedAll; }
};

}  // namespace tidewell
