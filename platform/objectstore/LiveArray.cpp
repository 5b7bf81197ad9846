/*
 * Keeps one entity's filtered, sorted objects current with a context. The constructor and each
 * filter or sort change refetch. So does every objectsDidChange that invalidates everything or
 * whose inserted, updated or deleted objects include the entity. Listed objects stay pinned in the
 * context so they keep their values.
 */
#include "platform/objectstore/LiveArray.h"

#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/ManagedObjectContext.h"

namespace tidewell {

LiveArray::LiveArray(ManagedObjectContext* context, QString entityName, QObject* parent)
    : QObject(parent), context_(context), request_(std::move(entityName)) {
  connect(context, &ManagedObjectContext::objectsDidChange, this, &LiveArray::objectsDidChange);
  rearrangeObjects();
}

LiveArray::~LiveArray() {
  // context_ is a QPointer, so a context destroyed first reads as null and nothing is unpinned.
  if (context_) context_->unpinObjects(arranged_);
}

void LiveArray::setFilterPredicate(Predicate predicate) {
  request_.predicate = std::move(predicate);
  rearrangeObjects();
}

void LiveArray::setSortDescriptors(std::vector<SortDescriptor> sortDescriptors) {
  request_.sortDescriptors = std::move(sortDescriptors);
  rearrangeObjects();
}

void LiveArray::rearrangeObjects() {
  if (!context_) return;
  std::vector<ManagedObject*> objects = context_->fetch(request_);
  // The same pointers in the same order leave the pins as they are and emit no signal.
  if (objects == arranged_) return;
  // What a view shows whole keeps its values through the context's saves and merges.
  context_->pinObjects(objects);
  // New pins come before old unpins, so an object in both lists never drops to zero pins.
  context_->unpinObjects(arranged_);
  arranged_ = std::move(objects);
  emit arrangedObjectsChanged();
}

void LiveArray::objectsDidChange(const ObjectsChange& change) {
  auto concernsUs = [&](const std::vector<ManagedObject*>& objects) {
    for (ManagedObject* object : objects)
      if (object->entityName() == request_.entityName) return true;
    return false;
  };
  // Any change to the entity refetches, even one to an object that neither matched the filter
  // before nor matches it now.
  if (change.invalidatedAll || concernsUs(change.inserted) || concernsUs(change.updated) || concernsUs(change.deleted))
    rearrangeObjects();
}

}  // namespace tidewell
