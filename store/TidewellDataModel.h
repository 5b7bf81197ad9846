#pragma once

#include "platform/objectstore/EntityDescription.h"

#include <memory>

namespace tidewell {

// The data model of the store, named "Tidewell": the entities Channel, Item,
// Category, Media, Token and Tombstone with their attributes, relationships,
// delete rules and the indexes the shared predicates and merges filter on.
// Raise its version, and add a migration to the stack, whenever it changes.
std::shared_ptr<const ManagedObjectModel> tidewellDataModel();

// Makes the store's rows objects of the entity classes (Channel, Item, ...).
// Idempotent; the stack calls it before it opens a store.
void registerEntityClasses();

}  // namespace tidewell
