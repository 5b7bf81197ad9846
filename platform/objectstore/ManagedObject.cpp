/*
 * Gives each stored row its object behavior. A process-wide registry maps entity names to
 * factories, and the context calls it through makeManagedObjectOfClass when it makes a row's
 * object. A read maps the key to a column of the entity mapping and asks the context to load the
 * column if it is not loaded (ensureLoaded, then loadColumn). It then turns the storage form into
 * the natural type. A write keeps the committed value as a snapshot, marks the column edited and
 * tells the context (objectDidChangeValue) and valueChanged listeners. To-one relationships hold
 * the destination's row id. To-many members are whatever rows point back through their inverse
 * to-one, so adding or removing a member sets the member's inverse.
 */
#include "platform/objectstore/ManagedObject.h"

#include "platform/objectstore/EntityMapping.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/NameIndex.h"
#include "platform/objectstore/PendingTextFile.h"
#include "platform/predicate/Predicate.h"

#include <QDebug>

#include <mutex>
#include <vector>

namespace tidewell {

namespace {

// byEntity gives a name's position in factories. The mutex guards both members, because
// registration and lookups from contexts may run at the same time.
struct ClassRegistry {
  std::mutex mutex;
  NameIndex byEntity;  // positions in factories
  std::vector<ManagedObject::Factory> factories;
};

ClassRegistry& classRegistry() {
  // A function-local static is built on first use, and C++ makes that first construction
  // thread-safe.
  static ClassRegistry registry;
  return registry;
}

}  // namespace

void ManagedObject::registerClass(const QString& entityName, Factory factory) {
  auto& registry = classRegistry();
  std::lock_guard lock(registry.mutex);
  // A negative answer means the name is unknown. Registering a known name again replaces its
  // factory at the same position.
  if (const int known = registry.byEntity.value(entityName); known >= 0) {
    registry.factories[size_t(known)] = std::move(factory);
    return;
  }
  // The new factory's position is the size before push_back, so for an empty registry the first
  // name gets 0.
  registry.byEntity.insert(entityName, int(registry.factories.size()));
  registry.factories.push_back(std::move(factory));
}

// Used by the context to make the object of a row.
ManagedObject* makeManagedObjectOfClass(const QString& entityName) {
  auto& registry = classRegistry();
  ManagedObject::Factory factory;
  {
    std::lock_guard lock(registry.mutex);
    // The factory is copied under the lock and called after it is released, so making an object
    // never runs with the registry locked.
    if (const int known = registry.byEntity.value(entityName); known >= 0)
      factory = registry.factories[size_t(known)];
  }
  // An unregistered entity, or one registered with an empty factory, gets a plain ManagedObject.
  return factory ? factory() : new ManagedObject;
}

ManagedObject::ManagedObject() = default;

ManagedObject::~ManagedObject() = default;

ObjectID ManagedObject::objectID() const {
  // The identifier comes from the store generation the object was made in, so an object kept after
  // a store replacement still names its old store.
  return ObjectID(context_->storeIdentifierOfGeneration(storeGeneration_), mapping_->name(), rowID_);
}

const QString& ManagedObject::entityName() const { return mapping_->name(); }

const EntityDescription& ManagedObject::entityDescription() const { return *mapping_->entity; }

int ManagedObject::requireColumn(const QString& key) const {
  const int column = mapping_->columnIndex(key);
  // The answer is -1, which every caller takes as a reason to do nothing.
  if (column < 0) qWarning() << "ObjectStore: entity" << entityName() << "has no stored key" << key;
  return column;
}

bool ManagedObject::ensureLoaded(int column) const {
  // A deleted object still answers the values it had, for whoever reports its removal.
  if (isLoaded(column)) return true;
  // A row that is gone has nothing to load, so readers answer an invalid value for columns never
  // loaded.
  if (gone_) return false;
  // Loading fills this object's values from a const read, so the context gets a mutable pointer.
  return context_->loadColumn(const_cast<ManagedObject*>(this), column);
}

QVariant ManagedObject::storedValue(int column) const {
  if (!ensureLoaded(column)) return {};
  const QVariant& value = values_->values[size_t(column)];
  // Once the context has spilled texts, a lazy column may hold a file extent in place of its text,
  // and the text is read back from the scratch file.
  return context_->holdsSpilledTexts() && isPendingTextExtent(value) ? context_->spilledValue(value) : value;
}

QVariant ManagedObject::value(const QString& key) const {
  const int column = mapping_->columnIndex(key);
  // Keys without a stored column go to the subclass's computedValue.
  if (column < 0) return computedValue(key);
  const auto& description = mapping_->columns[size_t(column)];
  if (description.relationship) {
    ManagedObject* destination = toOne(key);
    // A to-one relationship reads as the destination object. It reads as invalid when unset or
    // when the destination is deleted (see toOne).
    return destination ? QVariant::fromValue<KeyValueObject*>(destination) : QVariant();
  }
  return naturalValue(storedValue(column), description.type);
}

void ManagedObject::setValue(const QString& key, const QVariant& value) {
  const int column = requireColumn(key);
  if (column < 0) return;
  const auto& description = mapping_->columns[size_t(column)];
  if (description.relationship) {
    ManagedObject* destination = nullptr;
    // A KeyValueObject* or anything convertible to QObject* is accepted. Any other value, an
    // invalid one included, leaves destination null and so clears the relationship.
    if (value.metaType() == QMetaType::fromType<KeyValueObject*>())
      destination = dynamic_cast<ManagedObject*>(value.value<KeyValueObject*>());
    else if (value.canConvert<QObject*>())
      destination = qobject_cast<ManagedObject*>(value.value<QObject*>());
    setToOne(key, destination);
    return;
  }
  // The natural value goes through storageValue, so what is compared and stored is the storage
  // form.
  setStoredValue(column, storageValue(value, description.type));
}

void ManagedObject::setStoredValue(int column, const QVariant& stored) {
  if (isDeleted()) {
    qWarning() << "ObjectStore: a value was set on a deleted object" << objectID().uriString();
    return;
  }
  const size_t index = size_t(column);
  // The old value is known before the change, so a rollback can restore it and an
  // unchanged value is not written.
  if (!ensureLoaded(column)) return;
  ObjectValues& values = *values_;
  const QVariant current = storedValue(column);
  // Validity is compared first, so an absent value and a valid one never count as equal. An equal
  // value writes nothing and notifies no one.
  if (current.isValid() == stored.isValid() && current == stored) return;
  // A new object has no committed values to go back to: a rollback removes it.
  if (!values.changed[index] && !inserted_) values.snapshotAt(index) = values.values[index];
  // Only the first edit since load or save records the snapshot. Setting 'a' and then 'b' over a
  // committed 'x' still keeps 'x' for rollback and committedValue.
  values.values[index] = stored;
  values.loaded[index] = 1;
  // A column that was a preview becomes an edit again, so a later load no longer lets the store's
  // value replace it.
  values.changed[index] = ObjectValues::kEdited;
  const auto& description = mapping_->columns[index];
  // The context records the object as updated, notes relationship columns for to-many lookups, and
  // weighs lazy-column texts for spilling.
  context_->objectDidChangeValue(this, column, description.relationship != nullptr);
  emit valueChanged(description.name);
}

QVariant ManagedObject::valueForKeyPath(const QString& keyPath) const {
  return tidewell::valueForKeyPath(this, keyPath);
}

ManagedObject* ManagedObject::toOne(const QString& relationship) const {
  const int column = mapping_->columnIndex(relationship);
  // Unknown keys and plain attributes answer null rather than warn.
  if (column < 0 || !mapping_->columns[size_t(column)].relationship) return nullptr;
  const QVariant row = storedValue(column);
  if (!row.isValid()) return nullptr;
  ManagedObject* destination =
      context_->objectForRow(mapping_->columns[size_t(column)].relationship->destination, row.toLongLong());
  // A destination that is deleted in this context, or gone, reads as no destination.
  return destination && !destination->isDeleted() ? destination : nullptr;
}

void ManagedObject::setToOne(const QString& relationship, ManagedObject* destination) {
  const int column = requireColumn(relationship);
  if (column < 0) return;
  const auto* description = mapping_->columns[size_t(column)].relationship;
  if (!description) {
    qWarning() << "ObjectStore:" << relationship << "is not a to-one relationship of" << entityName();
    return;
  }
  // Only an object of this context and of the relationship's destination entity may be set.
  if (destination && (destination->context_ != context_ || destination->entityName() != description->destination)) {
    qWarning() << "ObjectStore: relationship" << relationship << "cannot hold" << destination->objectID().uriString();
    return;
  }
  if (isDeleted()) return;
  const QVariant previousRow = storedValue(column);
  const QVariant newRow = destination ? QVariant::fromValue<qint64>(destination->rowID()) : QVariant();
  // Setting the same destination row again changes nothing, so no one is notified.
  if (previousRow.isValid() == newRow.isValid() && previousRow.toLongLong() == newRow.toLongLong()) return;
  // The old destination is resolved before the write, while the column still names it.
  ManagedObject* previous =
      previousRow.isValid() ? context_->objectForRow(description->destination, previousRow.toLongLong()) : nullptr;
  setStoredValue(column, newRow);
  // Both the old and the new destination are reported as changed, because their to-many sides are
  // derived from this column.
  if (previous) context_->noteRelationshipChange(previous);
  if (destination) context_->noteRelationshipChange(destination);
}

std::vector<ManagedObject*> ManagedObject::relatedObjects(const QString& toManyRelationship) const {
  const RelationshipDescription* relationship = mapping_->entity->relationship(toManyRelationship);
  if (!relationship || !relationship->toMany) {
    qWarning() << "ObjectStore:" << toManyRelationship << "is not a to-many relationship of" << entityName();
    return {};
  }
  // The context merges the store's members with this context's unsaved inverse changes.
  return context_->relatedObjects(this, *relationship);
}

void ManagedObject::addRelatedObject(const QString& toManyRelationship, ManagedObject* member) {
  const RelationshipDescription* relationship = mapping_->entity->relationship(toManyRelationship);
  if (!relationship || !relationship->toMany || !member) return;
  // Setting the member's inverse to this object also takes it out of whatever object it belonged
  // to before.
  member->setToOne(relationship->inverse, this);
}

void ManagedObject::removeRelatedObject(const QString& toManyRelationship, ManagedObject* member) {
  const RelationshipDescription* relationship = mapping_->entity->relationship(toManyRelationship);
  if (!relationship || !relationship->toMany || !member) return;
  // The member is cleared only when it points at this object, so removing a member of another
  // owner does nothing.
  if (member->toOne(relationship->inverse) == this) member->setToOne(relationship->inverse, nullptr);
}

std::vector<KeyValueObject*> ManagedObject::toMany(const QString& relationship) const {
  const RelationshipDescription* description = mapping_->entity->relationship(relationship);
  if (!description || !description->toMany) return {};
  const auto members = context_->relatedObjects(this, *description);
  // The members are converted to KeyValueObject* base pointers.
  return {members.begin(), members.end()};
}

bool ManagedObject::hasChangedColumns() const {
  // A fault without values has no changes.
  if (!values_) return false;
  for (char changed : values_->changed)
    if (changed) return true;
  return false;
}

// New and deleted objects do not count as updated, even with changed columns.
bool ManagedObject::isUpdated() const { return !inserted_ && !isDeleted() && hasChangedColumns(); }

bool ManagedObject::isFault() const {
  // A new object has every column loaded and a gone one cannot load, so neither is a fault. Only
  // eager columns decide, so unloaded lazy texts leave an object loaded.
  if (inserted_ || gone_) return false;
  for (int column : mapping_->eagerColumns)
    if (!isLoaded(column)) return true;
  return false;
}

QVariantHash ManagedObject::changedValues() const {
  QVariantHash changes;
  if (!values_) return changes;
  for (size_t i = 0; i < values_->changed.size(); ++i) {
    if (!values_->changed[i]) continue;
    const auto& column = mapping_->columns[i];
    const QVariant value = storedValue(int(i));
    // Relationships are given as the raw destination row id, and attributes in their natural type.
    changes.insert(column.name, column.relationship ? value : naturalValue(value, column.type));
  }
  return changes;
}

QVariant ManagedObject::committedValue(const QString& key) const {
  const int column = requireColumn(key);
  // A new object has nothing committed, so it answers invalid.
  if (column < 0 || inserted_) return {};
  if (!ensureLoaded(column)) return {};
  const auto& description = mapping_->columns[size_t(column)];
  const QVariant& stored =
      isChanged(column) ? values_->snapshot[size_t(column)] : values_->values[size_t(column)];
  return description.relationship ? stored : naturalValue(stored, description.type);
}

// The base class computes nothing.
QVariant ManagedObject::computedValue(const QString&) const { return {}; }

}  // namespace tidewell
