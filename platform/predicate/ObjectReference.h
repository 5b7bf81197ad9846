#pragma once

#include "platform/objectstore/KeyValueObject.h"

#include <QMetaType>
#include <QString>

namespace tidewell {

// How a predicate holds an object it was given: by entity and row, never by pointer,
// so a predicate kept by a list stays valid after the object itself is gone.
struct ObjectReference {
  QString entityName;
  qint64 rowID = 0;

  static ObjectReference of(const KeyValueObject& object);

  friend bool operator==(const ObjectReference& left, const ObjectReference& right) {
    return left.rowID == right.rowID && left.entityName == right.entityName;
  }
};

}  // namespace tidewell

// Objects reach predicate arguments as QVariant::fromValue<KeyValueObject*>(object)
// or as an ObjectReference.
Q_DECLARE_METATYPE(tidewell::KeyValueObject*)
Q_DECLARE_METATYPE(tidewell::ObjectReference)
