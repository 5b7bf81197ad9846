/*
 * Builds a reference holding an object's entity name and row ID.
 */
#include "platform/predicate/ObjectReference.h"

#include "platform/objectstore/EntityDescription.h"

namespace tidewell {

ObjectReference ObjectReference::of(const KeyValueObject& object) {
  return ObjectReference{object.entityDescription().name, object.rowID()};
}

}  // namespace tidewell
