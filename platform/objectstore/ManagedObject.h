#pragma once

#include "platform/objectstore/KeyValueObject.h"
#include "platform/objectstore/ObjectID.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace tidewell {

class ManagedObjectContext;
struct EntityMapping;
struct FaultBatch;
class ManagedObject;

// What an object holds while it is loaded or changed.
struct ObjectValues {
  explicit ObjectValues(size_t columns) : values(columns), loaded(columns, 0), changed(columns, 0) {}

  // Values in storage form, by column of the mapping.
  std::vector<QVariant> values;
  // The committed values of changed columns; sized on the first change.
  std::vector<QVariant> snapshot;
  std::vector<char> loaded;
  // 0 unchanged, else one of the kinds below.
  std::vector<char> changed;
  static constexpr char kEdited = 1;
  // Shows ahead of time what another context is storing (ManagedObjectContext::markChangesAsPreview).
  static constexpr char kPreview = 2;
  qint64 version = 0;  // the row's _opt when loaded; 0 = unknown
  // Rows of each to-many relationship as last read from the store.
  QHash<QString, std::vector<qint64>> toManyRows;
  quint64 toManyGeneration = 0;
  // The context's objects that hold values, in the order they were loaded.
  ManagedObject* older = nullptr;
  ManagedObject* newer = nullptr;

  QVariant& snapshotAt(size_t column) {
    if (snapshot.empty()) snapshot.resize(values.size());
    return snapshot[column];
  }
};

// One stored row as an object of one context. A context holds at most one object
// per row, so objects compare by identity. Values are read and written by attribute
// name in their natural Qt type; every attribute may be absent (an invalid QVariant).
// A fault (an object whose values are not loaded yet) loads on first read; lazy
// columns load on their own first read.
//
// Entity classes derive from it and register with registerClass(); they add typed
// accessors, computed values (computedValue) and fields that are not stored
// (reset in resetTransientValues).
//
// Use an object only on its context's queue. Its pointer stays valid until its
// context is reset or destroyed: a deleted object, or one of a replaced store, answers
// isDeleted() and reads no values. An unchanged object may drop its values whenever
// its context saves or merges (it becomes a fault again and reloads on the next read),
// so a long-lived context holds little more than what has pending changes.
class ManagedObject : public QObject, public KeyValueObject {
  Q_OBJECT

 public:
  using Factory = std::function<ManagedObject*()>;
  // The class whose instances a context makes for an entity's rows.
  static void registerClass(const QString& entityName, Factory factory);
  template <typename T>
  static void registerClass(const QString& entityName) {
    registerClass(entityName, [] { return new T; });
  }

  ManagedObject();
  ~ManagedObject() override;

  ObjectID objectID() const;
  ManagedObjectContext* managedObjectContext() const { return context_; }
  const QString& entityName() const;

  // Attributes, and computed values the class answers, by name.
  QVariant value(const QString& key) const;
  void setValue(const QString& key, const QVariant& value);
  // Keys through to-one relationships ("channel_category.sortAttribute").
  QVariant valueForKeyPath(const QString& keyPath) const;

  ManagedObject* toOne(const QString& relationship) const override;
  // Sets a to-one relationship; the destination's to-many inverse follows at once.
  void setToOne(const QString& relationship, ManagedObject* destination);
  std::vector<ManagedObject*> relatedObjects(const QString& toManyRelationship) const;
  // Adds or removes through the to-many side by setting the member's inverse.
  void addRelatedObject(const QString& toManyRelationship, ManagedObject* member);
  void removeRelatedObject(const QString& toManyRelationship, ManagedObject* member);

  bool isInserted() const { return inserted_; }
  bool isUpdated() const;
  bool isDeleted() const { return deleted_ || gone_; }
  bool hasChanges() const { return inserted_ || deleted_ || isUpdated(); }
  bool isFault() const;
  // Changed attributes and to-one relationships (as the destination's row id) since load or save.
  QVariantHash changedValues() const;
  // The value as last loaded from or saved to the store.
  QVariant committedValue(const QString& key) const;

  // KeyValueObject
  const EntityDescription& entityDescription() const override;
  qint64 rowID() const override { return rowID_; }
  QVariant valueForKey(const QString& key) const override { return value(key); }
  std::vector<KeyValueObject*> toMany(const QString& relationship) const override;

 signals:
  // A stored value changed: set here, merged from another context, or reloaded.
  // An empty key means any value may have changed.
  void valueChanged(const QString& key);

 protected:
  // Values the class derives from stored ones (section keys, display texts);
  // answers an invalid QVariant for keys it does not know.
  virtual QVariant computedValue(const QString& key) const;
  // Clears fields that are not stored; runs when the object is made and whenever
  // its values are loaded anew from the store.
  virtual void resetTransientValues() {}

 private:
  friend class ManagedObjectContext;

  int requireColumn(const QString& key) const;
  // Loads the column when it is not loaded yet; false when the row is gone.
  bool ensureLoaded(int column) const;
  QVariant storedValue(int column) const;
  void setStoredValue(int column, const QVariant& stored);
  bool isLoaded(int column) const { return values_ && values_->loaded[size_t(column)] != 0; }
  bool isChanged(int column) const { return values_ && values_->changed[size_t(column)] != 0; }
  bool hasChangedColumns() const;

  // Kept small: a context may hold one of these for every row it has seen.
  ManagedObjectContext* context_ = nullptr;
  const EntityMapping* mapping_ = nullptr;
  qint64 rowID_ = 0;
  std::unique_ptr<ObjectValues> values_;  // none while a fault without changes
  std::shared_ptr<FaultBatch> batch_;
  quint32 storeGeneration_ = 0;  // which of the context's stores the row belongs to
  quint32 pins_ = 0;             // live lists that show the object keep its values
  bool inserted_ = false;
  bool deleted_ = false;  // deletion pending in the context
  bool gone_ = false;     // no row: deleted and saved, deleted elsewhere, or store replaced
};

// Faults made by one fetch load together, one batch at a time.
struct FaultBatch {
  std::vector<ManagedObject*> members;
};

}  // namespace tidewell
