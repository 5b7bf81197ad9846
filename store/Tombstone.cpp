/*
 * Adds a pending-deletion row for a folder or feed through the given context, but only after
 * counting the rows that already match the same table, attribute and id.
 */
#include "store/Tombstone.h"

#include "platform/objectstore/ManagedObjectContext.h"

namespace tidewell {

Tombstone* Tombstone::recordDeletion(ManagedObjectContext& context, const QString& table,
                                     const QString& attribute, const QString& id, const QDateTime& created) {
  FetchRequest request = fetchRequest();
  request.predicate = Predicate::fromFormat(QStringLiteral("table == %@ AND attribute == %@ AND id == %@"),
                                            {table, attribute, id});
  // Any nonzero count stops a second row. The new object is only inserted, never saved here, so
  // the caller's save decides whether it persists.
  if (context.count(request) != 0) return nullptr;
  auto* tombstone = context.insertNewObject<Tombstone>(entity());
  tombstone->setTable(table);
  tombstone->setAttribute(attribute);
  tombstone->setId(id);
  tombstone->setCreated(created);
  return tombstone;
}

}  // namespace tidewell
