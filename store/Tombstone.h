#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "store/StoredAttributes.h"

namespace tidewell {

class ManagedObjectContext;

// A deletion of a folder or feed still to be sent to iCloud.
class Tombstone : public ManagedObject {
  Q_OBJECT

 public:
  static QString entity() { return QStringLiteral("Tombstone"); }
  static FetchRequest fetchRequest() { return FetchRequest(entity()); }

  // "Channel" or "Category".
  TIDEWELL_STORED_ATTRIBUTE(QString, table, setTable)
  // The identifying attribute: "guid".
  TIDEWELL_STORED_ATTRIBUTE(QString, attribute, setAttribute)
  // The deleted row's guid.
  TIDEWELL_STORED_ATTRIBUTE(QString, id, setId)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, created, setCreated)

  // Records the deletion of a row unless a tombstone for it exists already (saved or
  // not), so deleting the same guid twice sends one deletion. Answers the tombstone
  // made, or nullptr when there was one or the lookup failed. Call on the context's queue.
  static Tombstone* recordDeletion(ManagedObjectContext& context, const QString& table,
                                   const QString& attribute, const QString& id, const QDateTime& created);
};

}  // namespace tidewell
