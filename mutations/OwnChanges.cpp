/*
 * Records which objects a context already held as inserted, updated or deleted, so that save and
 * revert later act only on objects changed after that point.
 */
#include "mutations/OwnChanges.h"

#include "platform/objectstore/ManagedObjectContext.h"

namespace tidewell {

namespace {

QSet<ManagedObject*> changedObjects(const ManagedObjectContext& context) {
  QSet<ManagedObject*> objects;
  // Merges the three lists into one set, so an object in more than one list is held once.
  for (const auto& list : {context.insertedObjects(), context.updatedObjects(), context.deletedObjects()})
    for (ManagedObject* object : list) objects.insert(object);
  return objects;
}

}  // namespace

OwnChanges::OwnChanges(ManagedObjectContext& context) : context_(context), changedBefore_(changedObjects(context)) {}

std::optional<StoreError> OwnChanges::save() {
  std::optional<StoreError> error = context_.save();
  // A failed save leaves the edits pending, so they are taken back before the error is returned.
  if (error) revert();
  return error;
}

void OwnChanges::revert() {
  // New objects go first: their deletion may touch objects that the second step
  // then takes back as well.
  for (ManagedObject* object : context_.insertedObjects())
    if (!changedBefore_.contains(object)) context_.deleteObject(object);
  for (const auto& list : {context_.updatedObjects(), context_.deletedObjects()})
    for (ManagedObject* object : list)
      if (!changedBefore_.contains(object)) context_.refreshObject(object, false);
}

}  // namespace tidewell
