#pragma once

#include "platform/objectstore/StoreError.h"

#include <QSet>

#include <optional>

namespace tidewell {

class ManagedObject;
class ManagedObjectContext;

// The changes one operation makes in a context that others share. A change left
// unsaved in the shared background context (after a failed save, or on a path that
// gives up after editing) would fail every later save of every operation, or be
// saved later by an unrelated one; this takes back exactly the operation's own
// changes and leaves the pending work of others alone.
//
// Made and used on the context's queue, before the operation's first edit and within
// the same perform block as its save, so that no other operation's edit falls in
// between. An object that was changed already when this was made keeps all its
// changes: they are not the operation's to drop.
class OwnChanges {
 public:
  explicit OwnChanges(ManagedObjectContext& context);

  // Saves the context; on failure takes the operation's changes back.
  std::optional<StoreError> save();
  // Takes back every change made since this was made.
  void revert();

 private:
  ManagedObjectContext& context_;
  QSet<ManagedObject*> changedBefore_;
};

}  // namespace tidewell
