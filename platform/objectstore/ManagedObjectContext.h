#pragma once

#include "platform/objectstore/EntityMapping.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/ObjectsChange.h"
#include "platform/objectstore/PendingTextFile.h"
#include "platform/objectstore/SaveNotification.h"
#include "platform/objectstore/StoreError.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

class PersistentStoreCoordinator;
class SerialExecutor;
struct EntityMapping;
struct RelationshipDescription;
class SqliteStatement;

// One row of a fetch before it becomes an object: the row id, the object when the
// context holds one already, and the values of the key paths asked for, in storage
// form (invalid when the key could not be read in SQL).
struct FetchedRow {
  qint64 rowID = 0;
  ManagedObject* object = nullptr;
  std::vector<QVariant> keys;
};

// A scratch pad of objects over one store. A main-queue context belongs to the
// main thread (the view context); a private-queue context has a serial queue of its
// own. Everything but perform/performAndWait and the merge switch runs on the
// context's queue.
class ManagedObjectContext : public QObject {
  Q_OBJECT

 public:
  enum class ConcurrencyType { MainQueue, PrivateQueue };
  enum class MergePolicy {
    // A save fails when a row changed in the store since the object was loaded.
    Error,
    // The object's changed columns are written over the store's; other columns
    // keep what the store has.
    PropertyObjectTrump
  };

  ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator,
                       const QString& name = QString());
  ~ManagedObjectContext() override;

  ConcurrencyType concurrencyType() const { return type_; }
  const std::shared_ptr<PersistentStoreCoordinator>& coordinator() const { return coordinator_; }

  // Runs the block on the context's queue later.
  void perform(std::function<void()> block);
  // Runs the block on the context's queue and waits; inline when already on it.
  void performAndWait(const std::function<void()>& block);
  bool isOnQueue() const;

  // A new object with its permanent ID; it is a row once the context saves.
  ManagedObject* insertNewObject(const QString& entityName);
  template <typename T>
  T* insertNewObject(const QString& entityName) {
    return qobject_cast<T*>(insertNewObject(entityName));
  }
  // Marks the object deleted and applies the delete rules of its relationships at once
  // (cascade deletes the destinations, nullify clears their inverse; deny is checked
  // when saving).
  void deleteObject(ManagedObject* object);

  std::vector<ManagedObject*> fetch(const FetchRequest& request, StoreError* error = nullptr);
  // -1 on error.
  qint64 count(const FetchRequest& request, StoreError* error = nullptr);
  // The rows of a fetch with the values of the sort keys and of extraKeyPaths, objects
  // made only for unsaved ones; for live result lists.
  std::vector<FetchedRow> fetchRows(const FetchRequest& request, const QStringList& extraKeyPaths,
                                    StoreError* error = nullptr);

  // Writes every pending change in one transaction. On failure nothing is written and
  // the changes stay pending; the error names the objects at fault.
  std::optional<StoreError> save();
  bool hasChanges() const;
  // Drops every pending change.
  void rollback();
  // Forgets and frees every object, pending changes included. Live lists refetch first;
  // whoever held an object of the context must not use it afterwards.
  void reset();
  // Turns the object back into a fault; with mergeChanges its unsaved changes stay.
  void refreshObject(ManagedObject* object, bool mergeChanges);
  // Reloads every object from the store, keeping unsaved changes.
  void refreshAllObjects();
  // The object's unsaved changes only show ahead of time what another context is
  // storing (the window marks an article read at once and hands the change on). Once
  // the store holds another value in a changed column than the one the change was
  // made over, the stored value replaces it, so the object never hides later changes
  // of the store; an object whose changes have all given way has none left.
  void markChangesAsPreview(ManagedObject* object);
  // Reports the unsaved edits gathered so far through objectsDidChange. Runs by itself
  // on the context's queue after edits and before saves and merges.
  void processPendingChanges();

  // The object of a row, as a fault when not held yet; nullptr for another store or
  // an unknown entity. The row need not exist: reading a missing row's fault turns it
  // into a deleted object.
  ManagedObject* objectWithID(const ObjectID& id);
  // The object of a row that exists (loaded), or nullptr.
  ManagedObject* existingObject(const ObjectID& id, StoreError* error = nullptr);
  ManagedObject* registeredObject(const ObjectID& id) const;
  // The same for a row id of an entity.
  ManagedObject* objectForRow(const QString& entityName, qint64 rowID);
  // The object of a row only when the context holds it already.
  ManagedObject* objectForRowIfHeld(const QString& entityName, qint64 rowID) const;
  // The objects of rows; those not held yet come as faults that load batchSize at a time.
  std::vector<ManagedObject*> objectsForRows(const QString& entityName, const std::vector<qint64>& rowIDs,
                                             int batchSize);

  // Objects that name a row of the store now (faults included), and those holding
  // values; for measuring what a long-lived context keeps.
  size_t registeredObjectCount() const;
  size_t loadedObjectCount() const { return loadedCount_; }

  // Unsaved large texts (the lazy text columns) beyond this many bytes in memory move,
  // as UTF-8, to a scratch file beside the store, where they wait for the save; reads
  // still see them. Saving, rolling back or resetting empties the file.
  qint64 pendingTextBound() const { return pendingTextBound_; }
  void setPendingTextBound(qint64 bytes) { pendingTextBound_ = bytes; }
  // Bytes of unsaved text waiting in the scratch file.
  qint64 spilledTextBytes() const { return pendingTexts_ ? pendingTexts_->size() : 0; }

  std::vector<ManagedObject*> insertedObjects() const;
  std::vector<ManagedObject*> updatedObjects() const;
  std::vector<ManagedObject*> deletedObjects() const;

  MergePolicy mergePolicy() const { return mergePolicy_; }
  void setMergePolicy(MergePolicy policy) { mergePolicy_ = policy; }
  // Merges other contexts' saves by itself; may be switched from any thread.
  bool automaticallyMergesChangesFromParent() const { return automaticallyMerges_; }
  void setAutomaticallyMergesChangesFromParent(bool merges) { automaticallyMerges_ = merges; }
  // Brings the objects in line with another context's save: updated ones reload
  // (keeping this context's unsaved changes), deleted ones become deleted, and, when
  // anything listens to objectsDidChange, inserted ones are loaded and reported.
  void mergeChangesFromContextDidSave(const SaveNotification& notification);

 signals:
  void objectsDidChange(const tidewell::ObjectsChange& change);
  // After a successful save, on the context's queue.
  void didSave(const tidewell::SaveNotification& notification);

 private:
  friend class ManagedObject;
  friend class PersistentStoreCoordinator;
  friend class LiveArray;

  struct ChangeSet {
    QSet<ManagedObject*> inserted, updated, deleted;
    void clear() { inserted.clear(), updated.clear(), deleted.clear(); }
  };

  // Coordinator news, on the poster's thread.
  void receiveSaveOfOtherContext(const SaveNotification& notification);
  void receiveStoreReplacement();

  // Objects.
  ManagedObject* makeObject(const EntityMapping& mapping, qint64 rowID);
  ManagedObject* registeredObject(const EntityMapping& mapping, qint64 rowID) const;
  ManagedObject* objectForRow(const EntityMapping& mapping, qint64 rowID);
  void groupIntoBatches(const std::vector<ManagedObject*>& faults, int batchSize);
  void adoptRow(ManagedObject* object, qint64 version, const std::vector<int>& columns, const SqliteStatement& row,
                int firstColumn, bool refresh);
  bool loadColumn(ManagedObject* object, int column);
  // Loads the rows of the objects' columns that are not loaded; objects without a row
  // become deleted.
  void loadObjects(const std::vector<ManagedObject*>& objects);
  void markGone(ManagedObject* object);
  void turnIntoFault(ManagedObject* object, bool keepChanges);
  // The object's values, made empty (and the object counted as loaded) when it has none.
  ObjectValues& valuesOf(ManagedObject* object);
  void dropValues(ManagedObject* object);
  // Moves an object that was read from the store to the newest end of the loaded list.
  void markRecentlyUsed(ManagedObject* object);
  // After saves and merges: unchanged objects beyond the most recently loaded become
  // faults again.
  void releaseUnchangedValues();
  // Empties the context; the objects stay allocated, gone, for the caller to free or keep.
  std::vector<ManagedObject*> forgetObjects();
  const QString& storeIdentifierOfGeneration(quint32 generation) const;
  // Objects a live list shows keep their values.
  void pinObjects(const std::vector<ManagedObject*>& objects);
  void unpinObjects(const std::vector<ManagedObject*>& objects);
  void unregister(ManagedObject* object);

  // Change tracking, from the objects' setters.
  void objectDidChangeValue(ManagedObject* object, int column, bool relationship);
  void noteRelationshipChange(ManagedObject* destination);
  void scheduleProcessPendingChanges();
  void clearChanges(ManagedObject* object);

  // Unsaved large texts.
  void holdPendingText(ManagedObject* object, int column);
  void spillHeldTexts();
  // The text a scratch-file extent stands for, in UTF-8 and as a value; nothing or
  // invalid when it cannot be read back.
  std::optional<QByteArray> spilledText(const QVariant& extent);
  QVariant spilledValue(const QVariant& extent);
  // Texts of objects that no longer wait for a save no longer have a place in the file.
  void forgetSpilledValues(ManagedObject* object, bool unload);
  void dropPendingTexts();
  // Binds a value in storage form, reading a spilled text back; false when it cannot be.
  bool bindStoredValue(SqliteStatement& statement, int index, const EntityMapping::Column& column,
                       const QVariant& value);

  // Relationships.
  std::vector<ManagedObject*> relatedObjects(const ManagedObject* object, const RelationshipDescription& relationship);
  std::vector<qint64> relatedRowsInStore(const ManagedObject* object, const RelationshipDescription& relationship,
                                         const EntityMapping& destination, int inverseColumn);
  void propagateDeletion(ManagedObject* object);

  // Fetching.
  std::vector<FetchedRow> runFetch(const FetchRequest& request, const QStringList& extraKeyPaths, bool loadValues,
                                   StoreError* error);
  std::vector<ManagedObject*> pendingMatches(const EntityMapping& mapping, const Predicate& predicate) const;
  QSet<qint64> pendingRowIDs(const EntityMapping& mapping) const;

  // Saving.
  std::optional<StoreError> writeChanges(std::vector<ManagedObject*>& newlyGone);
  std::optional<StoreError> checkDeleteRules();
  std::optional<StoreError> checkDestinationsExist();
  void commitValues(ManagedObject* object);
  void commitObjectStates(SaveNotification& notification);

  const ConcurrencyType type_;
  std::shared_ptr<PersistentStoreCoordinator> coordinator_;
  std::unique_ptr<SerialExecutor> executor_;
  std::shared_ptr<char> alive_;
  QString storeIdentifier_;
  // Every store the context's objects have belonged to; objects name theirs by index.
  std::vector<QString> storeIdentifiers_;
  MergePolicy mergePolicy_ = MergePolicy::Error;
  std::atomic<bool> automaticallyMerges_{false};

  std::vector<ManagedObject*> ownedObjects_;
  // Objects holding values, oldest first, linked through their values.
  ManagedObject* oldestLoaded_ = nullptr;
  ManagedObject* newestLoaded_ = nullptr;
  size_t loadedCount_ = 0;
  QHash<const EntityMapping*, QHash<qint64, ManagedObject*>> registered_;
  ChangeSet changes_;
  // Inserted objects and those with a changed to-one column: what to-many reads
  // overlay on the store's rows.
  QHash<const EntityMapping*, QSet<ManagedObject*>> relationshipChanges_;
  ChangeSet unreported_;
  bool processingScheduled_ = false;
  quint64 toManyGeneration_ = 1;

  struct HeldText {
    ManagedObject* object;
    int column;
  };
  // Unsaved large texts still in memory, and their size in bytes, until they pass the bound.
  std::vector<HeldText> heldTexts_;
  qint64 heldTextBytes_ = 0;
  qint64 pendingTextBound_;
  std::unique_ptr<PendingTextFile> pendingTexts_;
  // Values stand for spilled texts only once the file exists: until then no value
  // needs the check.
  bool holdsSpilledTexts() const { return pendingTexts_ != nullptr; }
};

}  // namespace tidewell
