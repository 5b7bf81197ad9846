/*
 * Holds one object per stored row of a store and keeps its loaded values in a list ordered by last
 * load, newest first. Rows are read through the coordinator's read connection, in batches of
 * faults or one lazy column at a time. Unsaved work sits in changes_, and changes not yet
 * announced sit in unreported_. processPendingChanges turns unreported_ into objectsDidChange on
 * the context's queue. save() writes changes_ in one immediate transaction and then lets most
 * unchanged objects become faults again. Saves of other contexts are merged by reloading their
 * rows, and local edits win.
 */
#include "platform/objectstore/ManagedObjectContext.h"

#include "platform/objectstore/EntityMapping.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "platform/objectstore/SqliteConnection.h"
#include "platform/objectstore/StoredText.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/SerialExecutor.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaMethod>
#include <QScopeGuard>

#include <algorithm>
#include <future>
#include <map>

#include <sqlite3.h>

namespace tidewell {

// Defined in ManagedObject.cpp: it makes the registered class's object for an entity, or a plain
// ManagedObject.
ManagedObject* makeManagedObjectOfClass(const QString& entityName);

namespace {

// This is the batch size for faults made for related objects, for objects released after a save or
// merge, and for any request whose batch size is not positive.
constexpr int kRelationshipBatchSize = 100;
// Unchanged objects that keep their values after a save or a merge, the most recently
// loaded first: about what the lists on screen show, so they repaint without reading.
constexpr size_t kLoadedObjectsKept = 500;
// Saves of at least this many rows run with a wider page cache (as PRAGMA cache_size
// takes it: negative, in KiB, so 16 MiB).
constexpr size_t kWideCacheRows = 500;
constexpr int kWideCacheSize = -16384;
// A write-ahead log larger than this after a large save is emptied at once; the store's
// connection keeps the log to the same size whenever it starts over.
constexpr qint64 kLargeLogBytes = 8 << 20;
// Bytes of a save's new large texts packed together on other threads; a second
// piece is read while the first is packed.
constexpr qint64 kPackedPieceBytes = 4 << 20;

// The large texts of a piece of a save's new rows, from `firstRow` on, in row and
// column order, being put in storage form on other threads.
struct PackedTexts {
  // firstRow and endRow bound a half-open range of positions in the save's ordered list of new
  // objects.
  size_t firstRow = 0;
  size_t endRow = 0;
  // The vector is shared with StoredText::packAll, and the inserts read their values from it once
  // packed is ready.
  std::shared_ptr<std::vector<QVariant>> texts;
  // The next text to bind advances by one for each packed-text column of each inserted row.
  size_t nextText = 0;
  // The inserts wait on this before the piece's first row.
  std::future<void> packed;
};
// Unsaved article texts a context holds in memory before they go to its scratch file:
// a download run that saves once at its end would otherwise hold every new article's
// content and summary, some 7 KB each, until then.
constexpr qint64 kPendingTextBound = 16 << 20;
// Shorter texts stay in memory: a file extent saves them too little to pay for a write.
constexpr qint64 kSmallestSpilledText = 512;

// Rows such as {3, 7, 12} become "[3,7,12]" and an empty list becomes "[]". Bound to json_each, a
// row list of any length is one parameter.
QString rowListJson(const std::vector<qint64>& rows) {
  QString json = QStringLiteral("[");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) json += QLatin1Char(',');
    json += QString::number(rows[i]);
  }
  return json + QLatin1Char(']');
}

StoreError makeError(StoreErrorCode code, const QString& message, std::vector<ObjectID> objects = {}) {
  StoreError error;
  error.code = code;
  error.message = message;
  error.affectedObjects = std::move(objects);
  return error;
}

// The vector follows the set's iteration order, which for a QSet is unordered.
template <typename Set>
std::vector<ManagedObject*> toVector(const Set& set) {
  return {set.cbegin(), set.cend()};
}

}  // namespace

// ---------------------------------------------------------------------------------
// Life and queues

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                           const QString& name)
    : type_(type),
      coordinator_(std::move(coordinator)),
      alive_(std::make_shared<char>(0)),
      pendingTextBound_(kPendingTextBound) {
  // The object name doubles as the executor's name.
  if (!name.isEmpty()) setObjectName(name);
  // A private-queue context runs blocks on its own serial executor, and a main-queue context uses
  // MainQueue.
  if (type_ == ConcurrencyType::PrivateQueue)
    executor_ = std::make_unique<SerialExecutor>(name.isEmpty() ? QStringLiteral("ObjectStoreContext") : name);
  // storeIdentifiers_ lists every store this context has served. An object's storeGeneration_
  // indexes it, with 0 for the first store.
  storeIdentifier_ = coordinator_->storeIdentifier();
  storeIdentifiers_.push_back(storeIdentifier_);
  // Registration lets the coordinator reach this context. The destructor undoes it first.
  coordinator_->registerContext(this);
}

ManagedObjectContext::~ManagedObjectContext() {
  coordinator_->unregisterContext(this);
  // Blocks still queued find the context gone and do nothing; one running now
  // finishes before the executor lets go of its thread.
  alive_.reset();
  executor_.reset();
  // The context owns every object it made, gone ones and those retired by a store replacement
  // included.
  for (ManagedObject* object : ownedObjects_) delete object;
}

void ManagedObjectContext::perform(std::function<void()> block) {
  // The block holds only a weak reference, so a block dequeued after the destructor reset alive_
  // does nothing.
  std::weak_ptr<char> guard = alive_;
  auto run = [guard, block = std::move(block)] {
    if (guard.lock()) block();
  };
  if (executor_)
    executor_->async(std::move(run));
  else
    MainQueue::async(std::move(run));
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
  // Already on the queue the block runs at once, because a sync onto the context's own serial
  // queue would wait for itself.
  if (isOnQueue()) {
    block();
    return;
  }
  if (executor_)
    executor_->sync(block);
  else
    MainQueue::sync(block);
}

bool ManagedObjectContext::isOnQueue() const { return executor_ ? executor_->isCurrent() : MainQueue::isCurrent(); }

// ---------------------------------------------------------------------------------
// Objects

ManagedObject* ManagedObjectContext::makeObject(const EntityMapping& mapping, qint64 rowID) {
  ManagedObject* object = makeManagedObjectOfClass(mapping.name());
  object->context_ = this;
  object->mapping_ = &mapping;
  object->rowID_ = rowID;
  // A new object belongs to the newest store generation, the last entry of storeIdentifiers_.
  object->storeGeneration_ = quint32(storeIdentifiers_.size() - 1);
  ownedObjects_.push_back(object);
  // No check for an existing object is made here, so callers look up registeredObject first to
  // keep one object per row.
  registered_[&mapping].insert(rowID, object);
  // Transient fields are cleared when an object is made as well as when it reloads.
  object->resetTransientValues();
  return object;
}

ManagedObject* ManagedObjectContext::registeredObject(const EntityMapping& mapping, qint64 rowID) const {
  const auto entity = registered_.constFind(&mapping);
  if (entity == registered_.cend()) return nullptr;
  return entity->value(rowID, nullptr);
}

ManagedObject* ManagedObjectContext::objectForRow(const EntityMapping& mapping, qint64 rowID) {
  // A row id of 0 or below stands for no row, so a cleared reference resolves to null without a
  // lookup.
  if (rowID <= 0) return nullptr;
  if (ManagedObject* object = registeredObject(mapping, rowID)) return object;
  return makeObject(mapping, rowID);
}

ManagedObject* ManagedObjectContext::objectForRow(const QString& entityName, qint64 rowID) {
  const EntityMapping* mapping = coordinator_->mapping(entityName);
  return mapping ? objectForRow(*mapping, rowID) : nullptr;
}

ManagedObject* ManagedObjectContext::objectForRowIfHeld(const QString& entityName, qint64 rowID) const {
  const EntityMapping* mapping = coordinator_->mapping(entityName);
  return mapping ? registeredObject(*mapping, rowID) : nullptr;
}

std::vector<ManagedObject*> ManagedObjectContext::objectsForRows(const QString& entityName,
                                                                 const std::vector<qint64>& rowIDs, int batchSize) {
  const EntityMapping* mapping = coordinator_->mapping(entityName);
  if (!mapping) return {};
  std::vector<ManagedObject*> objects;
  std::vector<ManagedObject*> newFaults;
  objects.reserve(rowIDs.size());
  for (qint64 row : rowIDs) {
    ManagedObject* object = registeredObject(*mapping, row);
    // Rows of 0 or below stay null in the result, so positions keep matching rowIDs.
    if (!object && row > 0) {
      object = makeObject(*mapping, row);
      newFaults.push_back(object);
    }
    objects.push_back(object);
  }
  // Only objects made here are batched, and objects already held keep their batch.
  groupIntoBatches(newFaults, batchSize);
  return objects;
}

ManagedObject* ManagedObjectContext::objectWithID(const ObjectID& id) {
  // An ID of another store, or of one this context served before a replacement, answers null.
  if (id.isNull() || id.storeIdentifier() != storeIdentifier_) return nullptr;
  return objectForRow(id.entityName(), id.rowID());
}

ManagedObject* ManagedObjectContext::registeredObject(const ObjectID& id) const {
  if (id.storeIdentifier() != storeIdentifier_) return nullptr;
  const EntityMapping* mapping = coordinator_->mapping(id.entityName());
  return mapping ? registeredObject(*mapping, id.rowID()) : nullptr;
}

ManagedObject* ManagedObjectContext::existingObject(const ObjectID& id, StoreError* error) {
  ManagedObject* object = objectWithID(id);
  if (!object || object->isDeleted()) {
    if (error) *error = makeError(StoreErrorCode::SQLiteError, QStringLiteral("No row for %1.").arg(id.uriString()));
    return nullptr;
  }
  // The row is read now, so a row the store no longer has is found out. loadObjects then marks it
  // gone.
  if (object->isFault()) loadObjects({object});
  // The load may have marked the object gone, so deletion is checked again.
  if (object->isDeleted()) {
    if (error) *error = makeError(StoreErrorCode::SQLiteError, QStringLiteral("No row for %1.").arg(id.uriString()));
    return nullptr;
  }
  return object;
}

ManagedObject* ManagedObjectContext::insertNewObject(const QString& entityName) {
  const EntityMapping* mapping = coordinator_->mapping(entityName);
  if (!mapping) {
    qWarning() << "ObjectStore: no entity named" << entityName;
    return nullptr;
  }
  // The coordinator hands out the row id at once, so the object has its final ID before any save.
  ManagedObject* object = makeObject(*mapping, coordinator_->allocateRowID(*mapping));
  object->inserted_ = true;
  ObjectValues& values = valuesOf(object);
  // Every column counts as loaded with an invalid value, so reads of a new object never query the
  // store for a row it lacks.
  std::fill(values.loaded.begin(), values.loaded.end(), 1);
  changes_.inserted.insert(object);
  // Listing the object among relationship changes lets relatedObjects count a new member whose
  // inverse was set at any time.
  relationshipChanges_[mapping].insert(object);
  unreported_.inserted.insert(object);
  scheduleProcessPendingChanges();
  return object;
}

void ManagedObjectContext::groupIntoBatches(const std::vector<ManagedObject*>& faults, int batchSize) {
  if (batchSize <= 0) batchSize = kRelationshipBatchSize;
  // Faults are cut into consecutive runs. With 250 faults and a size of 100, the batches hold 100,
  // 100 and 50.
  for (size_t start = 0; start < faults.size(); start += size_t(batchSize)) {
    auto batch = std::make_shared<FaultBatch>();
    const size_t end = std::min(faults.size(), start + size_t(batchSize));
    batch->members.assign(faults.begin() + long(start), faults.begin() + long(end));
    // Each member shares its batch, and the batch lives while any member still points at it.
    for (ManagedObject* object : batch->members) object->batch_ = batch;
  }
}

void ManagedObjectContext::adoptRow(ManagedObject* object, qint64 version, const std::vector<int>& columns,
                                    const SqliteStatement& row, int firstColumn, bool refresh) {
  // This merges a row just read into an object. An edited column keeps its value and only updates
  // its committed snapshot. A preview column gives way when the store has moved away from the
  // snapshot. Other columns fill in when unloaded, or are replaced when a refresh brings a
  // different value. For example, take a preview column with snapshot 'x'. If the row now holds
  // 'y', the column becomes 'y' and unchanged. If it still holds 'x', the preview stays.
  bool changed = false;
  bool previewGaveWay = false;
  ObjectValues& values = valuesOf(object);
  // The object moves to the newest end of the loaded list, so recently read objects are the last
  // that releaseUnchangedValues turns into faults.
  markRecentlyUsed(object);
  const EntityMapping& mapping = *object->mapping_;
  for (size_t i = 0; i < columns.size(); ++i) {
    const size_t column = size_t(columns[i]);
    QVariant value = row.value(firstColumn + int(i));
    // Packed texts are unpacked before they are compared or stored, so values always hold the
    // plain form.
    if (mapping.columns[column].packedText) value = StoredText::unpacked(value);
    if (values.changed[column]) {
      QVariant& committed = values.snapshotAt(column);
      const bool storeMovedOn = !(committed.isValid() == value.isValid() && committed == value);
      // An edit keeps its value, and so does a preview the store still agrees with. Either way
      // only the committed snapshot follows the store.
      if (values.changed[column] != ObjectValues::kPreview || !storeMovedOn) {
        committed = std::move(value);
        continue;
      }
      values.values[column] = std::move(value);
      values.changed[column] = 0;
      committed = QVariant();
      previewGaveWay = changed = true;
      continue;
    }
    if (!values.loaded[column]) {
      values.values[column] = std::move(value);
      values.loaded[column] = 1;
    } else if (refresh && !(values.values[column].isValid() == value.isValid() && values.values[column] == value)) {
      values.values[column] = std::move(value);
      changed = true;
    }
  }
  // The loaded version is set only on refresh or when it was unknown, so a partial load keeps the
  // version the other values came with.
  if (refresh || values.version == 0) values.version = version;
  // An object whose last change gave way has nothing pending left. It leaves the change sets and
  // is reported as updated.
  if (previewGaveWay && !object->hasChangedColumns()) {
    clearChanges(object);
    unreported_.updated.insert(object);
    scheduleProcessPendingChanges();
  }
  if (changed) emit object->valueChanged(QString());
}

void ManagedObjectContext::markChangesAsPreview(ManagedObject* object) {
  // New objects have no stored row for a preview to give way to, so they are left alone.
  if (!object || object->context_ != this || object->inserted_) return;
  if (ObjectValues* values = object->values_.get())
    for (char& change : values->changed)
      if (change) change = ObjectValues::kPreview;
}

bool ManagedObjectContext::loadColumn(ManagedObject* object, int column) {
  if (object->gone_) return false;
  // A new object has nothing in the store, so the column just counts as loaded with whatever value
  // it holds.
  if (object->inserted_) {
    valuesOf(object).loaded[size_t(column)] = 1;
    return true;
  }
  const EntityMapping& mapping = *object->mapping_;
  const auto& description = mapping.columns[size_t(column)];
  // An eager column loads the whole object. The still-unloaded members of its batch come along in
  // the same query.
  if (!description.lazy) {
    std::vector<ManagedObject*> batch;
    if (object->batch_)
      for (ManagedObject* member : object->batch_->members)
        if (member != object && !member->gone_ && member->isFault()) batch.push_back(member);
    batch.push_back(object);
    loadObjects(batch);
    // loadObjects marks the row gone when the store lacks it.
    return !object->gone_;
  }
  bool found = false;
  coordinator_->withReadConnection([&](SqliteConnection* connection) {
    if (!connection) return;
    SqliteStatement statement = connection->prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE \"_pk\" = ?").arg(description.quotedName, mapping.quotedTable));
    statement.bind(1, object->rowID());
    if (statement.step()) {
      found = true;
      // The object's current version is passed and refresh is off, so only this column changes and
      // other loaded columns stay as they are.
      adoptRow(object, object->values_ ? object->values_->version : 0, {column}, statement, 0, false);
    }
  });
  // No row answered, so the object is marked gone.
  if (!found) markGone(object);
  return found;
}

void ManagedObjectContext::loadObjects(const std::vector<ManagedObject*>& objects) {
  QHash<const EntityMapping*, QHash<qint64, ManagedObject*>> byEntity;
  for (ManagedObject* object : objects)
    if (!object->gone_ && !object->inserted_) byEntity[object->mapping_].insert(object->rowID(), object);
  std::vector<ManagedObject*> missing;
  for (auto entity = byEntity.begin(); entity != byEntity.end(); ++entity) {
    const EntityMapping& mapping = *entity.key();
    auto& pending = entity.value();
    std::vector<qint64> rows(pending.keyBegin(), pending.keyEnd());
    coordinator_->withReadConnection([&](SqliteConnection* connection) {
      if (!connection) return;
      SqliteStatement statement = connection->prepare(
          QStringLiteral("SELECT %1 FROM %2 t0 WHERE t0.\"_pk\" IN (SELECT value FROM json_each(?))")
              .arg(mapping.selectEagerColumns, mapping.quotedTable));
      statement.bind(1, rowListJson(rows));
      while (statement.step()) {
        // take() removes each row that answered, so whatever stays in pending has no row in the
        // store.
        ManagedObject* object = pending.take(statement.integer(0));
        if (object) adoptRow(object, statement.integer(1), mapping.eagerColumns, statement, 2, false);
      }
      if (statement.failed()) {
        qWarning() << "ObjectStore: loading rows failed:" << statement.errorText();
        pending.clear();  // a read error is not a deletion
      }
    });
    // Only rows the store did not return count as missing.
    for (ManagedObject* object : std::as_const(pending)) missing.push_back(object);
  }
  for (ManagedObject* object : missing) {
    markGone(object);
    // Rows found missing are reported as deleted with the next pending changes.
    unreported_.deleted.insert(object);
  }
  if (!missing.empty()) scheduleProcessPendingChanges();
}

void ManagedObjectContext::unregister(ManagedObject* object) {
  auto entity = registered_.find(object->mapping_);
  if (entity == registered_.end()) return;
  auto found = entity->find(object->rowID());
  // An entry is removed only when it still maps the row to this object.
  if (found != entity->end() && *found == object) entity->erase(found);
}

void ManagedObjectContext::clearChanges(ManagedObject* object) {
  changes_.inserted.remove(object);
  changes_.updated.remove(object);
  changes_.deleted.remove(object);
  auto related = relationshipChanges_.find(object->mapping_);
  // Relationship changes are kept per entity and are removed there too.
  if (related != relationshipChanges_.end()) related->remove(object);
}

// A deleted object keeps the values it had until the next save or merge, for whoever
// reports its removal; unsaved texts that waited in the scratch file read as absent.
void ManagedObjectContext::markGone(ManagedObject* object) {
  clearChanges(object);
  // Being gone replaces being new or deleted: all three flags end in one state.
  object->gone_ = true;
  object->inserted_ = false;
  object->deleted_ = false;
  if (ObjectValues* values = object->values_.get()) {
    // Values stay as they were, unsaved edits included, but nothing counts as changed and there is
    // no committed snapshot.
    values->snapshot.clear();
    values->snapshot.shrink_to_fit();
    std::fill(values->changed.begin(), values->changed.end(), 0);
    values->toManyRows.clear();
  }
  // Spilled texts are cleared but stay loaded, so a gone object reads them as absent and never
  // goes to the store.
  forgetSpilledValues(object, false);
  object->batch_.reset();
  // Once unregistered, lookups of the row no longer find this object.
  unregister(object);
}

void ManagedObjectContext::turnIntoFault(ManagedObject* object, bool keepChanges) {
  // A new object has no row to reload from, and a gone one has nothing to load.
  if (object->gone_ || object->inserted_) return;
  if (!keepChanges) {
    clearChanges(object);
    object->deleted_ = false;
  }
  // Without changes to keep, all values go. With them, only unchanged columns are unloaded, so
  // changed columns and their snapshots survive and the rest read fresh from the store.
  if (!keepChanges || !object->hasChangedColumns()) {
    dropValues(object);
  } else {
    ObjectValues& values = *object->values_;
    for (size_t column = 0; column < values.values.size(); ++column) {
      if (values.changed[column]) continue;
      values.loaded[column] = 0;
      values.values[column] = QVariant();
    }
    // An unknown version lets the next load take the row's _opt (see adoptRow).
    values.version = 0;
    values.toManyRows.clear();
  }
  // The object leaves its old batch, so it does not load along with members it no longer belongs
  // with.
  object->batch_.reset();
  object->resetTransientValues();
}

ObjectValues& ManagedObjectContext::valuesOf(ManagedObject* object) {
  // Values are made on first need and joined at the newest end of the loaded list. loadedCount_
  // counts objects that hold values.
  if (!object->values_) {
    object->values_ = std::make_unique<ObjectValues>(object->mapping_->columns.size());
    object->values_->older = newestLoaded_;
    if (newestLoaded_)
      newestLoaded_->values_->newer = object;
    else
      oldestLoaded_ = object;
    newestLoaded_ = object;
    ++loadedCount_;
  }
  return *object->values_;
}

void ManagedObjectContext::markRecentlyUsed(ManagedObject* object) {
  // Callers make sure the object holds values, and an object that is not the newest always has a
  // newer neighbor to relink.
  if (object == newestLoaded_) return;
  ObjectValues& values = *object->values_;
  (values.older ? values.older->values_->newer : oldestLoaded_) = values.newer;
  values.newer->values_->older = values.older;
  values.older = newestLoaded_;
  values.newer = nullptr;
  newestLoaded_->values_->newer = object;
  newestLoaded_ = object;
}

void ManagedObjectContext::dropValues(ManagedObject* object) {
  // Unlinking works at either end: a missing neighbor moves the list's oldest or newest end
  // instead.
  if (!object->values_) return;
  ManagedObject* older = object->values_->older;
  ManagedObject* newer = object->values_->newer;
  (older ? older->values_->newer : oldestLoaded_) = newer;
  (newer ? newer->values_->older : newestLoaded_) = older;
  object->values_.reset();
  --loadedCount_;
}

void ManagedObjectContext::releaseUnchangedValues() {
  // Objects a pending change, a live list or the shell of a deleted row still needs
  // keep what they hold; the others become faults again. Those kept lose their large
  // texts, which load by themselves when read.
  std::vector<ManagedObject*> released;
  released.reserve(loadedCount_);
  size_t kept = 0;
  for (ManagedObject* object = newestLoaded_; object;) {
    // The older neighbor is taken before dropValues frees the links.
    ManagedObject* older = object->values_->older;
    if (object->gone_) {
      dropValues(object);
    } else if (object->inserted_ || object->deleted_ || object->pins_ > 0 || object->hasChangedColumns()) {
      // Needed as they are.
    } else if (kept < kLoadedObjectsKept) {
      ++kept;
      ObjectValues& values = *object->values_;
      // Kept objects lose only their lazy columns, which reload one by one when read.
      for (int column : object->mapping_->lazyColumns) {
        values.loaded[size_t(column)] = 0;
        values.values[size_t(column)] = QVariant();
      }
    } else {
      dropValues(object);
      object->batch_.reset();
      released.push_back(object);
    }
    object = older;
  }
  // Objects loaded together are likely read together again: they reload as a batch.
  std::reverse(released.begin(), released.end());
  // A save rarely spans more than a few entities: a short list beats a hash per object.
  std::vector<std::pair<const EntityMapping*, std::vector<ManagedObject*>>> byEntity;
  for (ManagedObject* object : released) {
    auto entity = std::find_if(byEntity.begin(), byEntity.end(),
                               [object](const auto& group) { return group.first == object->mapping_; });
    // A new entity's group is appended at the end, in first-seen order.
    if (entity == byEntity.end()) entity = byEntity.insert(byEntity.end(), {object->mapping_, {}});
    entity->second.push_back(object);
  }
  // Each entity's released objects form batches of up to 100, from oldest to newest.
  for (const auto& [mapping, objects] : byEntity) groupIntoBatches(objects, kRelationshipBatchSize);
}

// ---------------------------------------------------------------------------------
// Change tracking

void ManagedObjectContext::objectDidChangeValue(ManagedObject* object, int column, bool relationship) {
  // A new object stays only in the inserted set: saving inserts all its columns anyway.
  if (!object->inserted_) changes_.updated.insert(object);
  if (relationship) relationshipChanges_[object->mapping_].insert(object);
  // An object not yet reported as inserted will be reported that way, which covers the update.
  if (!unreported_.inserted.contains(object)) unreported_.updated.insert(object);
  // Texts set on lazy columns are counted towards the memory bound for unsaved texts.
  if (object->mapping_->columns[size_t(column)].lazy) holdPendingText(object, column);
  scheduleProcessPendingChanges();
}

// ---------------------------------------------------------------------------------
// Unsaved large texts

void ManagedObjectContext::holdPendingText(ManagedObject* object, int column) {
  const QVariant& value = object->values_->values[size_t(column)];
  // Only string values are counted. Extents and other types are skipped.
  if (value.typeId() != QMetaType::QString) return;
  // Size is counted in UTF-16 bytes, so a 4,000-character text counts 8,000 bytes and a text under
  // 256 characters is never spilled.
  const qint64 bytes = qint64(value.toString().size()) * qint64(sizeof(QChar));
  if (bytes < kSmallestSpilledText) return;
  heldTexts_.push_back({object, column});
  heldTextBytes_ += bytes;
  // Once more than the bound is held, every held text goes to the scratch file at once.
  if (heldTextBytes_ > pendingTextBound_) spillHeldTexts();
}

void ManagedObjectContext::spillHeldTexts() {
  std::vector<HeldText> held;
  // The held list and its byte count start over, whether or not the texts reach the file.
  held.swap(heldTexts_);
  heldTextBytes_ = 0;
  if (!pendingTexts_) {
    const QString store = coordinator_->path();
    // The scratch file goes in the store's directory, or gets an empty directory when the store
    // has no path.
    pendingTexts_ = std::make_unique<PendingTextFile>(store.isEmpty() ? QString() : QFileInfo(store).absolutePath());
  }
  for (const HeldText& text : held) {
    ObjectValues* values = text.object->values_.get();
    const size_t column = size_t(text.column);
    // Entries of values set again, saved or dropped meanwhile are stale.
    if (!values || text.object->gone_ || !values->changed[column]) continue;
    QVariant& value = values->values[column];
    // A column already holding an extent, or set to a non-string since, is skipped.
    if (value.typeId() != QMetaType::QString) continue;
    const std::optional<PendingTextFile::Extent> extent = pendingTexts_->append(value.toString().toUtf8());
    // Without a file the texts stay in memory, as they would without a bound.
    if (!extent) return;
    // The column now holds an extent in place of its text, and storedValue reads the text back
    // from the file.
    value = QVariant::fromValue(*extent);
  }
}

std::optional<QByteArray> ManagedObjectContext::spilledText(const QVariant& extent) {
  // Without a file there is nothing to read back, and the caller treats that as unreadable.
  if (!pendingTexts_) return std::nullopt;
  return pendingTexts_->read(extent.value<PendingTextFile::Extent>());
}

QVariant ManagedObjectContext::spilledValue(const QVariant& extent) {
  const std::optional<QByteArray> text = spilledText(extent);
  return text ? QVariant(QString::fromUtf8(*text)) : QVariant();
}

void ManagedObjectContext::forgetSpilledValues(ManagedObject* object, bool unload) {
  ObjectValues* values = object->values_.get();
  // Extents exist only once texts have been spilled, so nothing else is checked before that.
  if (!values || !holdsSpilledTexts()) return;
  for (int column : object->mapping_->lazyColumns) {
    QVariant& value = values->values[size_t(column)];
    if (!isPendingTextExtent(value)) continue;
    value = QVariant();
    // Saved, the text loads from the store when read; a gone object reads it as absent.
    if (unload) values->loaded[size_t(column)] = 0;
  }
}

void ManagedObjectContext::dropPendingTexts() {
  // After a save, rollback or reset the held texts and the file's contents are no longer needed.
  heldTexts_.clear();
  heldTexts_.shrink_to_fit();
  heldTextBytes_ = 0;
  if (pendingTexts_) pendingTexts_->clear();
}

bool ManagedObjectContext::bindStoredValue(SqliteStatement& statement, int index,
                                           const EntityMapping::Column& column, const QVariant& value) {
  // Plain values bind as they are, except that packed-text columns bind the packed form of a valid
  // text.
  if (!holdsSpilledTexts() || !isPendingTextExtent(value)) {
    statement.bind(index,
                   column.packedText && value.isValid() ? StoredText::packed(value.toString()) : value);
    return true;
  }
  const std::optional<QByteArray> text = spilledText(value);
  // A spilled text that cannot be read back makes the caller fail the save.
  if (!text) return false;
  statement.bind(index, StoredText::packed(QByteArrayView(*text)));
  return true;
}

void ManagedObjectContext::noteRelationshipChange(ManagedObject* destination) {
  // Deleted destinations are not reported as changed.
  if (destination->isDeleted()) return;
  if (!unreported_.inserted.contains(destination)) unreported_.updated.insert(destination);
  // The to-many side is derived, so listeners are told that any value may have changed.
  emit destination->valueChanged(QString());
  scheduleProcessPendingChanges();
}

void ManagedObjectContext::scheduleProcessPendingChanges() {
  // Only one run is queued at a time, so many changes in one turn of the queue make one
  // notification.
  if (processingScheduled_) return;
  processingScheduled_ = true;
  perform([this] { processPendingChanges(); });
}

void ManagedObjectContext::processPendingChanges() {
  // The flag is cleared first, so changes made by listeners of this run queue a new one.
  processingScheduled_ = false;
  if (unreported_.inserted.isEmpty() && unreported_.updated.isEmpty() && unreported_.deleted.isEmpty()) return;
  ObjectsChange change;
  for (ManagedObject* object : std::as_const(unreported_.inserted))
    if (!object->isDeleted()) change.inserted.push_back(object);
  for (ManagedObject* object : std::as_const(unreported_.updated))
    if (!object->isDeleted() && !unreported_.inserted.contains(object)) change.updated.push_back(object);
  for (ManagedObject* object : std::as_const(unreported_.deleted))
    if (!unreported_.inserted.contains(object)) change.deleted.push_back(object);
  // The sets are cleared before the signal, so what listeners change is collected anew.
  unreported_.clear();
  if (!change.isEmpty()) emit objectsDidChange(change);
}

bool ManagedObjectContext::hasChanges() const {
  return !changes_.inserted.isEmpty() || !changes_.updated.isEmpty() || !changes_.deleted.isEmpty();
}

std::vector<ManagedObject*> ManagedObjectContext::insertedObjects() const { return toVector(changes_.inserted); }
std::vector<ManagedObject*> ManagedObjectContext::updatedObjects() const { return toVector(changes_.updated); }
std::vector<ManagedObject*> ManagedObjectContext::deletedObjects() const { return toVector(changes_.deleted); }

// ---------------------------------------------------------------------------------
// Relationships and deletion

std::vector<qint64> ManagedObjectContext::relatedRowsInStore(const ManagedObject* object,
                                                             const RelationshipDescription& relationship,
                                                             const EntityMapping& destination, int inverseColumn) {
  // The cache lives in the object's values, which may be created here, so even a fault joins the
  // loaded list.
  ObjectValues& values = valuesOf(const_cast<ManagedObject*>(object));
  // Cached member rows are dropped whenever toManyGeneration_ moved on, which saves, rollbacks,
  // resets, refreshes and merges do.
  if (values.toManyGeneration != toManyGeneration_) {
    values.toManyRows.clear();
    values.toManyGeneration = toManyGeneration_;
  }
  auto cached = values.toManyRows.constFind(relationship.name);
  if (cached != values.toManyRows.cend()) return *cached;
  std::vector<qint64> rows;
  coordinator_->withReadConnection([&](SqliteConnection* connection) {
    if (!connection) return;
    // Members are found by their inverse column in the destination's table, in row order.
    SqliteStatement statement =
        connection->prepare(QStringLiteral("SELECT \"_pk\" FROM %1 WHERE %2 = ? ORDER BY \"_pk\"")
                                .arg(destination.quotedTable, destination.columns[size_t(inverseColumn)].quotedName));
    statement.bind(1, object->rowID());
    while (statement.step()) rows.push_back(statement.integer(0));
  });
  values.toManyRows.insert(relationship.name, rows);
  return rows;
}

std::vector<ManagedObject*> ManagedObjectContext::relatedObjects(const ManagedObject* object,
                                                                 const RelationshipDescription& relationship) {
  if (object->gone_) return {};
  const EntityMapping* destination = coordinator_->mapping(relationship.destination);
  const int inverseColumn = destination ? destination->columnIndex(relationship.inverse) : -1;
  // A relationship whose destination or inverse column is unknown has no members.
  if (inverseColumn < 0) return {};
  std::vector<qint64> rows;
  // A new object has no members in the store, only its unsaved ones.
  if (!object->inserted_) rows = relatedRowsInStore(object, relationship, *destination, inverseColumn);

  // This context's unsaved changes of the inverse decide over what the store says.
  QSet<qint64> members(rows.begin(), rows.end());
  const auto changed = relationshipChanges_.constFind(destination);
  if (changed != relationshipChanges_.cend()) {
    for (ManagedObject* member : *changed) {
      // Only members whose inverse was set in this context can differ from the store: new objects,
      // or those with the inverse column changed.
      if (member->isDeleted() || (!member->inserted_ && !member->isChanged(inverseColumn))) continue;
      const QVariant& target = member->values_->values[size_t(inverseColumn)];
      // Suppose the store says [4, 9]. Row 9 now points elsewhere, and new row 12 points here.
      // Then members become {4, 12}, rows become [4, 9, 12], and the result is [4, 12].
      const bool belongs = target.isValid() && target.toLongLong() == object->rowID();
      if (belongs && !members.contains(member->rowID())) {
        members.insert(member->rowID());
        rows.push_back(member->rowID());
      } else if (!belongs && members.contains(member->rowID())) {
        members.remove(member->rowID());
      }
    }
  }

  std::vector<ManagedObject*> result;
  std::vector<ManagedObject*> newFaults;
  result.reserve(rows.size());
  for (qint64 row : rows) {
    // Rows removed from members above are skipped here.
    if (!members.contains(row)) continue;
    ManagedObject* member = registeredObject(*destination, row);
    if (!member) {
      member = makeObject(*destination, row);
      newFaults.push_back(member);
    }
    // Deleted members are left out, including any just made whose row is held as deleted.
    if (!member->isDeleted()) result.push_back(member);
  }
  // New faults of the members load together when one of them is read.
  groupIntoBatches(newFaults, kRelationshipBatchSize);
  return result;
}

void ManagedObjectContext::deleteObject(ManagedObject* object) {
  // Null, foreign and already deleted objects are ignored. That also ends cascades that come back
  // to an object.
  if (!object || object->context_ != this || object->isDeleted()) return;
  const bool wasInserted = object->inserted_;
  // Marked first, so rules that lead back to the object stop here.
  object->deleted_ = true;
  changes_.updated.remove(object);
  // A new object has no row to delete, so it never enters the deleted set.
  if (!wasInserted) changes_.deleted.insert(object);
  // Rules run while the object still holds its values and relationships.
  propagateDeletion(object);
  // A new object simply disappears: it becomes gone and leaves every change set.
  if (wasInserted) markGone(object);
  unreported_.updated.remove(object);
  // A new object never reported is not reported at all, and any other is reported as deleted.
  if (unreported_.inserted.contains(object))
    unreported_.inserted.remove(object);
  else
    unreported_.deleted.insert(object);
  scheduleProcessPendingChanges();
}

void ManagedObjectContext::propagateDeletion(ManagedObject* object) {
  for (const auto& relationship : object->mapping_->entity->relationships) {
    if (relationship.toMany) {
      // Deny is not acted on here. Save checks it through checkDeleteRules.
      if (relationship.deleteRule == DeleteRule::Deny) continue;
      for (ManagedObject* member : relatedObjects(object, relationship)) {
        // Cascade deletes each member. Any other rule clears each member's inverse.
        if (relationship.deleteRule == DeleteRule::Cascade)
          deleteObject(member);
        else
          member->setToOne(relationship.inverse, nullptr);
      }
    } else if (relationship.deleteRule == DeleteRule::Cascade) {
      const int column = object->mapping_->columnIndex(relationship.name);
      const QVariant row = object->storedValue(column);
      // objectForRow may make a fault for the destination. A row id that resolves to nothing ends
      // in deleteObject(nullptr), which does nothing.
      if (row.isValid()) deleteObject(objectForRow(relationship.destination, row.toLongLong()));
    }
  }
}

// ---------------------------------------------------------------------------------
// Fetching

QSet<qint64> ManagedObjectContext::pendingRowIDs(const EntityMapping& mapping) const {
  // Rows changed or deleted here are kept out of the store's answer, so their state in memory
  // decides.
  QSet<qint64> rows;
  for (const auto* set : {&changes_.updated, &changes_.deleted})
    for (ManagedObject* object : *set)
      if (object->mapping_ == &mapping) rows.insert(object->rowID());
  return rows;
}

std::vector<ManagedObject*> ManagedObjectContext::pendingMatches(const EntityMapping& mapping,
                                                                 const Predicate& predicate) const {
  std::vector<ManagedObject*> matches;
  // New and changed objects of the entity that pass the predicate in memory. A null predicate
  // takes all of them.
  for (const auto* set : {&changes_.inserted, &changes_.updated})
    for (ManagedObject* object : *set)
      if (object->mapping_ == &mapping && !object->isDeleted() &&
          (predicate.isNull() || predicate.evaluate(object)))
        matches.push_back(object);
  return matches;
}

std::vector<FetchedRow> ManagedObjectContext::runFetch(const FetchRequest& request, const QStringList& extraKeyPaths,
                                                       bool loadValues, StoreError* error) {
  const EntityMapping* mapping = coordinator_->mapping(request.entityName);
  if (!mapping) {
    if (error) *error = makeError(StoreErrorCode::SQLiteError, QStringLiteral("No entity named %1.").arg(request.entityName));
    return {};
  }
  // A null predicate matches every row. A non-null invalid one is an error.
  if (!request.predicate.isNull() && !request.predicate.isValid()) {
    if (error) *error = makeError(StoreErrorCode::SQLiteError, request.predicate.errorText());
    return {};
  }
  const ManagedObjectModel& model = coordinator_->model();
  const QString alias = QStringLiteral("t0");
  const size_t sortCount = request.sortDescriptors.size();
  QStringList keyPaths;
  for (const auto& descriptor : request.sortDescriptors) keyPaths << descriptor.keyPath;
  // Keys come in the order sort key paths, then extra key paths, and each FetchedRow's keys follow
  // that order.
  keyPaths << extraKeyPaths;

  QStringList selected{QStringLiteral("t0.\"_pk\"")};
  QVariantList bindings;
  std::vector<int> loadColumns;
  if (loadValues) {
    // With propertiesToFetch, names that are not stored columns are ignored.
    if (request.propertiesToFetch.isEmpty()) {
      loadColumns = mapping->eagerColumns;
    } else {
      for (const QString& property : request.propertiesToFetch)
        if (const int column = mapping->columnIndex(property); column >= 0) loadColumns.push_back(column);
    }
    // Loaded rows are read as _pk, then _opt, then values from index 2, as adoptRow expects.
    selected << QStringLiteral("t0.\"_opt\"");
    for (int column : loadColumns) selected << alias + QLatin1Char('.') + mapping->columns[size_t(column)].quotedName;
  }
  std::vector<int> keyColumn(size_t(keyPaths.size()), -1);
  bool sortInSql = true;
  for (int i = 0; i < keyPaths.size(); ++i) {
    const SqlFragment fragment = keyPathSql(model, request.entityName, alias, keyPaths[i]);
    // A key path with no SQL form is computed in memory later, and when it is a sort key the whole
    // sort moves to memory.
    if (!fragment.isValid() || fragment.sql.isEmpty()) {
      if (size_t(i) < sortCount) sortInSql = false;
      continue;
    }
    // keyColumn gives the result column of each key, or -1 for keys computed in memory.
    keyColumn[size_t(i)] = int(selected.size());
    selected << QStringLiteral("(%1) AS _k%2").arg(fragment.sql).arg(i);
    bindings << fragment.bindings;
  }

  const QSet<qint64> pendingRows = request.includesPendingChanges ? pendingRowIDs(*mapping) : QSet<qint64>();
  const std::vector<ManagedObject*> pendingObjects = request.includesPendingChanges
                                                         ? pendingMatches(*mapping, request.predicate)
                                                         : std::vector<ManagedObject*>();
  // Pending objects or a sort SQL cannot express mean the store's rows must be merged and sorted
  // in memory.
  const bool mergeInMemory = !pendingRows.isEmpty() || !pendingObjects.empty() || !sortInSql;

  QStringList conditions;
  if (request.predicate.isValid()) {
    const SqlFragment fragment = request.predicate.toSql(model, request.entityName, alias);
    if (!fragment.isValid()) {
      if (error) *error = makeError(StoreErrorCode::SQLiteError, fragment.errorText);
      return {};
    }
    conditions << QLatin1Char('(') + fragment.sql + QLatin1Char(')');
    bindings << fragment.bindings;
  }
  if (!pendingRows.isEmpty()) {
    // Rows with pending changes are kept out here, and pendingObjects brings back those that still
    // match.
    conditions << QStringLiteral("t0.\"_pk\" NOT IN (SELECT value FROM json_each(?))");
    bindings << rowListJson({pendingRows.cbegin(), pendingRows.cend()});
  }
  QStringList order;
  if (sortInSql) {
    for (size_t i = 0; i < sortCount; ++i) {
      const auto& descriptor = request.sortDescriptors[i];
      order << QStringLiteral("_k%1%2%3")
                   .arg(i)
                   .arg(descriptor.caseInsensitive ? QStringLiteral(" COLLATE TWNOCASE") : QString())
                   .arg(descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
  }
  // Row id is the last tie-breaker, the same one the in-memory sort uses, so equal keys order
  // alike both ways.
  order << QStringLiteral("t0.\"_pk\"");
  QString sql = QStringLiteral("SELECT %1 FROM %2 t0").arg(selected.join(QStringLiteral(", ")), mapping->quotedTable);
  if (!conditions.isEmpty()) sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
  sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
  const qint64 limit = request.fetchLimit > 0 ? request.fetchLimit : 0;
  // A negative offset counts as none.
  const qint64 offset = std::max(0, request.fetchOffset);
  if (!mergeInMemory && (limit > 0 || offset > 0)) {
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    // SQLite reads LIMIT -1 as no limit, so an offset alone still works.
    bindings << QVariant::fromValue<qint64>(limit > 0 ? limit : -1) << QVariant::fromValue<qint64>(offset);
  } else if (mergeInMemory && sortInSql && limit > 0) {
    sql += QStringLiteral(" LIMIT ?");
    // When SQL sorts but pending rows are merged in, no stored row past the first limit plus
    // offset can reach the final window. For limit 10 and offset 5, 15 rows are enough.
    bindings << QVariant::fromValue<qint64>(limit + offset);
  }

  std::vector<FetchedRow> rows;
  bool failed = false;
  coordinator_->withReadConnection([&](SqliteConnection* connection) {
    if (!connection) {
      failed = true;
      if (error) *error = makeError(StoreErrorCode::NoStore, QStringLiteral("The store is not open."));
      return;
    }
    StoreError prepareError;
    SqliteStatement statement = connection->prepare(sql, &prepareError);
    if (!statement.isValid()) {
      failed = true;
      if (error) *error = prepareError;
      return;
    }
    statement.bindAll(bindings);
    while (statement.step()) {
      FetchedRow row;
      row.rowID = statement.integer(0);
      row.keys.resize(size_t(keyPaths.size()));
      for (size_t i = 0; i < keyColumn.size(); ++i)
        if (keyColumn[i] >= 0) row.keys[i] = statement.value(keyColumn[i]);
      if (loadValues) {
        // Loading makes or reuses each row's object and merges the row in, refreshing loaded
        // columns when the request asks to.
        ManagedObject* object = objectForRow(*mapping, row.rowID);
        adoptRow(object, statement.integer(1), loadColumns, statement, 2, request.shouldRefreshRefetchedObjects);
        row.object = object;
      } else {
        // Without loading, only objects already held are attached, and the rest stay null.
        row.object = registeredObject(*mapping, row.rowID);
      }
      rows.push_back(std::move(row));
    }
    if (statement.failed()) {
      failed = true;
      if (error) *error = connection->lastError(QStringLiteral("Fetching %1").arg(request.entityName));
    }
  });
  // Any failure answers an empty list, with the error set when asked for.
  if (failed) return {};
  if (!mergeInMemory) return rows;

  // Keys are read through valueForKeyPath and turned into storage form, so they compare like the
  // ones SQL returned. onlyMissing fills only the keys SQL could not give.
  auto keysInMemory = [&](ManagedObject* object, std::vector<QVariant>& keys, bool onlyMissing) {
    keys.resize(size_t(keyPaths.size()));
    for (int i = 0; i < keyPaths.size(); ++i)
      if (!onlyMissing || keyColumn[size_t(i)] < 0) keys[size_t(i)] = storedFormOf(object->valueForKeyPath(keyPaths[i]));
  };
  if (!sortInSql) {
    // Keys computed in memory need objects, so rows without one get faults batched by
    // fetchBatchSize, and reading the keys loads them batch by batch.
    std::vector<ManagedObject*> newFaults;
    for (auto& row : rows) {
      if (!row.object) {
        row.object = makeObject(*mapping, row.rowID);
        newFaults.push_back(row.object);
      }
    }
    groupIntoBatches(newFaults, request.fetchBatchSize);
    for (auto& row : rows) keysInMemory(row.object, row.keys, true);
  }
  for (ManagedObject* object : pendingObjects) {
    FetchedRow row;
    row.rowID = object->rowID();
    row.object = object;
    keysInMemory(object, row.keys, false);
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [&](const FetchedRow& left, const FetchedRow& right) {
    for (size_t i = 0; i < sortCount; ++i) {
      // Each sort descriptor compares the keys in storage form, and the first difference decides.
      const int result = request.sortDescriptors[i].compareStoredValues(left.keys[i], right.keys[i]);
      if (result != 0) return result < 0;
    }
    return left.rowID < right.rowID;
  });
  // Offset and limit apply only after the merge. For offset 5 and limit 10, rows 6 through 15 of
  // the merged order remain.
  if (offset > 0) rows.erase(rows.begin(), rows.begin() + std::min<qint64>(offset, qint64(rows.size())));
  if (limit > 0 && qint64(rows.size()) > limit) rows.resize(size_t(limit));
  return rows;
}

std::vector<FetchedRow> ManagedObjectContext::fetchRows(const FetchRequest& request, const QStringList& extraKeyPaths,
                                                        StoreError* error) {
  // No values load here. Rows carry their keys and only objects already held.
  return runFetch(request, extraKeyPaths, false, error);
}

std::vector<ManagedObject*> ManagedObjectContext::fetch(const FetchRequest& request, StoreError* error) {
  // With a batch size, nothing loads now. Objects become faults in batches of that size and load
  // batch by batch on first read. Without one, the query loads every row's values.
  const bool batched = request.fetchBatchSize > 0;
  std::vector<FetchedRow> rows = runFetch(request, {}, !batched, error);
  // runFetch returns no rows when the entity is unknown, so the mapping is only used when rows
  // exist.
  const EntityMapping* mapping = coordinator_->mapping(request.entityName);
  std::vector<ManagedObject*> objects;
  std::vector<ManagedObject*> newFaults;
  objects.reserve(rows.size());
  for (const auto& row : rows) {
    ManagedObject* object = row.object;
    if (!object) {
      object = registeredObject(*mapping, row.rowID);
      if (!object) {
        object = makeObject(*mapping, row.rowID);
        newFaults.push_back(object);
      }
    }
    objects.push_back(object);
  }
  groupIntoBatches(newFaults, request.fetchBatchSize);
  return objects;
}

qint64 ManagedObjectContext::count(const FetchRequest& request, StoreError* error) {
  // Conditions match runFetch, and the count of pending matches is added to the store's count. For
  // 20 stored rows, 3 pending matches, offset 5 and limit 10, the total is 23, then 18, then 10.
  // Any error answers -1.
  const EntityMapping* mapping = coordinator_->mapping(request.entityName);
  if (!mapping) {
    if (error) *error = makeError(StoreErrorCode::SQLiteError, QStringLiteral("No entity named %1.").arg(request.entityName));
    return -1;
  }
  if (!request.predicate.isNull() && !request.predicate.isValid()) {
    if (error) *error = makeError(StoreErrorCode::SQLiteError, request.predicate.errorText());
    return -1;
  }
  const QSet<qint64> pendingRows = request.includesPendingChanges ? pendingRowIDs(*mapping) : QSet<qint64>();
  const qint64 pendingCount = request.includesPendingChanges
                                  ? qint64(pendingMatches(*mapping, request.predicate).size())
                                  : 0;
  QStringList conditions;
  QVariantList bindings;
  if (request.predicate.isValid()) {
    const SqlFragment fragment = request.predicate.toSql(coordinator_->model(), request.entityName, QStringLiteral("t0"));
    if (!fragment.isValid()) {
      if (error) *error = makeError(StoreErrorCode::SQLiteError, fragment.errorText);
      return -1;
    }
    conditions << QLatin1Char('(') + fragment.sql + QLatin1Char(')');
    bindings << fragment.bindings;
  }
  if (!pendingRows.isEmpty()) {
    conditions << QStringLiteral("t0.\"_pk\" NOT IN (SELECT value FROM json_each(?))");
    bindings << rowListJson({pendingRows.cbegin(), pendingRows.cend()});
  }
  QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 t0").arg(mapping->quotedTable);
  if (!conditions.isEmpty()) sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
  qint64 total = -1;
  coordinator_->withReadConnection([&](SqliteConnection* connection) {
    if (!connection) {
      if (error) *error = makeError(StoreErrorCode::NoStore, QStringLiteral("The store is not open."));
      return;
    }
    StoreError failure;
    SqliteStatement statement = connection->prepare(sql, &failure);
    if (!statement.isValid()) {
      if (error) *error = failure;
      return;
    }
    statement.bindAll(bindings);
    if (statement.step()) total = statement.integer(0);
    if (statement.failed() && error) *error = connection->lastError(QStringLiteral("Counting %1").arg(request.entityName));
    if (statement.failed()) total = -1;
  });
  if (total < 0) return -1;
  total += pendingCount;
  total = std::max<qint64>(0, total - std::max(0, request.fetchOffset));
  if (request.fetchLimit > 0) total = std::min<qint64>(total, request.fetchLimit);
  return total;
}

// ---------------------------------------------------------------------------------
// Saving

std::optional<StoreError> ManagedObjectContext::checkDeleteRules() {
  std::vector<ObjectID> denied;
  // Each deleted object is checked against each of its Deny relationships, and any live
  // destination blocks the save.
  for (ManagedObject* object : std::as_const(changes_.deleted)) {
    for (const auto& relationship : object->mapping_->entity->relationships) {
      if (relationship.deleteRule != DeleteRule::Deny) continue;
      bool hasDestinations = false;
      if (relationship.toMany) {
        hasDestinations = !relatedObjects(object, relationship).empty();
      } else {
        const QVariant row = object->storedValue(object->mapping_->columnIndex(relationship.name));
        ManagedObject* destination = row.isValid() ? objectForRow(relationship.destination, row.toLongLong()) : nullptr;
        // A destination deleted in this context no longer counts against the rule.
        hasDestinations = destination && !destination->isDeleted();
      }
      if (hasDestinations) denied.push_back(object->objectID());
    }
  }
  if (denied.empty()) return std::nullopt;
  return makeError(StoreErrorCode::DeleteDenied,
                   QStringLiteral("%1 object(s) cannot be deleted while others still refer to them.").arg(denied.size()),
                   std::move(denied));
}

std::optional<StoreError> ManagedObjectContext::checkDestinationsExist() {
  // Each reference to a row this context does not hold as new or deleted is looked up
  // in the store, one query per destination entity rather than one per row.
  struct Reference {
    ManagedObject* object;
    const EntityMapping* destination;
    qint64 row;
    bool exists;
    bool known;
  };
  std::vector<Reference> references;
  QHash<const EntityMapping*, QSet<qint64>> asked;
  for (const auto* set : {&changes_.inserted, &changes_.updated}) {
    for (ManagedObject* object : *set) {
      const auto& columns = object->mapping_->columns;
      for (size_t column = 0; column < columns.size(); ++column) {
        // Only relationship columns set in this context are checked: every one of a new object's,
        // and the changed ones of others.
        if (!columns[column].relationship || (!object->inserted_ && !object->isChanged(int(column)))) continue;
        const QVariant& target = object->values_->values[column];
        if (!target.isValid()) continue;
        const EntityMapping* destination = coordinator_->mapping(columns[column].relationship->destination);
        const qint64 row = target.toLongLong();
        Reference reference{object, destination, row, false, true};
        // A destination deleted here is dangling. One held as new exists. Any other is looked up
        // in the store.
        if (ManagedObject* held = registeredObject(*destination, row); held && held->isDeleted()) {
          reference.exists = false;
        } else if (held && held->inserted_) {
          reference.exists = true;
        } else {
          reference.known = false;
          asked[destination].insert(row);
        }
        references.push_back(reference);
      }
    }
  }
  QHash<const EntityMapping*, QSet<qint64>> existing;
  for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
    QSet<qint64>& found = existing[it.key()];
    coordinator_->withReadConnection([&](SqliteConnection* connection) {
      if (!connection) return;
      SqliteStatement statement = connection->prepare(
          QStringLiteral("SELECT \"_pk\" FROM %1 WHERE \"_pk\" IN (SELECT value FROM json_each(?))")
              .arg(it.key()->quotedTable));
      if (!statement.isValid()) return;
      statement.bind(1, rowListJson({it.value().cbegin(), it.value().cend()}));
      while (statement.step()) found.insert(statement.integer(0));
    });
  }
  std::vector<ObjectID> dangling;
  for (const Reference& reference : references) {
    const bool exists =
        reference.known ? reference.exists : existing.value(reference.destination).contains(reference.row);
    if (!exists) dangling.push_back(reference.object->objectID());
  }
  if (dangling.empty()) return std::nullopt;
  return makeError(StoreErrorCode::DanglingReference,
                   QStringLiteral("%1 object(s) refer to rows that no longer exist.").arg(dangling.size()),
                   std::move(dangling));
}

std::optional<StoreError> ManagedObjectContext::writeChanges(std::vector<ManagedObject*>& newlyGone) {
  // This runs inside save()'s transaction and does not commit. It inserts new rows first, then
  // updates changed rows with their conflict checks, then reads back versions, then deletes rows,
  // and finally persists row-id sequences. Updated rows that turn out to be deleted elsewhere go
  // into newlyGone when the merge policy is not Error.
  auto unreadableText = [](ManagedObject* object) {
    return makeError(StoreErrorCode::SQLiteError, QStringLiteral("An unsaved text could not be read back."),
                     {object->objectID()});
  };
  // Rows are written table by table in row order: a large save then walks each
  // table's pages once, front to back, instead of jumping about the file in hash order.
  const auto inStoreOrder = [](const QSet<ManagedObject*>& objects) {
    std::vector<ManagedObject*> ordered(objects.cbegin(), objects.cend());
    std::sort(ordered.begin(), ordered.end(), [](const ManagedObject* left, const ManagedObject* right) {
      // Mappings are ordered by address, which only keeps each table's rows together.
      if (left->mapping_ != right->mapping_) return left->mapping_ < right->mapping_;
      return left->rowID() < right->rowID();
    });
    return ordered;
  };
  return coordinator_->withConnection([&](SqliteConnection* connection) -> std::optional<StoreError> {
    // New rows too go in row order, which appends them to their tables; the statement
    // of a table is made once per save.
    // The rows of a table come one after another, so the statement of the last table
    // serves the next row as well: no lookup of its text per row.
    const EntityMapping* statementMapping = nullptr;
    SqliteStatement statement;
    const std::vector<ManagedObject*> inserted = inStoreOrder(changes_.inserted);
    // The new rows' large texts are packed on other threads, a piece of rows at a
    // time and one piece ahead of the inserts: a first download saves some 400 MB of
    // text at once, and packing it on this queue alone took seconds.
    const auto packLargeTexts = [&](size_t firstRow,
                                    std::unique_ptr<PackedTexts>& piece) -> std::optional<StoreError> {
      // The piece ends as null once firstRow is past the last new object, which ends the
      // look-ahead.
      piece.reset();
      if (firstRow >= inserted.size()) return std::nullopt;
      piece = std::make_unique<PackedTexts>();
      piece->firstRow = firstRow;
      piece->texts = std::make_shared<std::vector<QVariant>>();
      qint64 bytes = 0;
      size_t row = firstRow;
      // A piece takes at least one row and then adds rows until it holds about 4 MiB. Strings
      // count two bytes per character and spilled texts their UTF-8 size.
      for (; row < inserted.size() && (row == firstRow || bytes < kPackedPieceBytes); ++row) {
        ManagedObject* object = inserted[row];
        for (int column : object->mapping_->lazyColumns) {
          if (!object->mapping_->columns[size_t(column)].packedText) continue;
          const QVariant& value = object->values_->values[size_t(column)];
          if (holdsSpilledTexts() && isPendingTextExtent(value)) {
            std::optional<QByteArray> text = spilledText(value);
            if (!text) return unreadableText(object);
            bytes += text->size();
            piece->texts->push_back(std::move(*text));
          } else {
            bytes += value.typeId() == QMetaType::QString ? value.toString().size() * 2 : 0;
            piece->texts->push_back(value);
          }
        }
      }
      piece->endRow = row;
      // Packing starts here and runs on while the caller goes on inserting.
      piece->packed = StoredText::packAll(piece->texts);
      return std::nullopt;
    };
    std::unique_ptr<PackedTexts> packing;
    std::unique_ptr<PackedTexts> nextPacking;
    // The first piece is started before any row is inserted.
    if (auto failure = packLargeTexts(0, nextPacking)) return failure;
    for (size_t row = 0; row < inserted.size(); ++row) {
      ManagedObject* object = inserted[row];
      // At a piece's first row, that piece becomes current and the one after it starts packing
      // before the current one is waited on. With pieces [0,40) and [40,90), row 0 starts the
      // second piece and row 40 starts the one from 90.
      if (row == (nextPacking ? nextPacking->firstRow : inserted.size())) {
        packing = std::move(nextPacking);
        if (auto failure = packLargeTexts(packing->endRow, nextPacking)) return failure;
        packing->packed.wait();
      }
      const EntityMapping& mapping = *object->mapping_;
      if (statementMapping != &mapping) {
        QStringList names{QStringLiteral("\"_pk\""), QStringLiteral("\"_opt\"")};
        // A new row's _opt is the literal 1, which commitObjectStates then takes as its version.
        QStringList placeholders{QStringLiteral("?"), QStringLiteral("1")};
        for (const auto& column : mapping.columns) {
          names << column.quotedName;
          placeholders << QStringLiteral("?");
        }
        // The previous table's statement is released before the next one is prepared.
        statement = SqliteStatement();
        statement = connection->prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(mapping.quotedTable, names.join(QLatin1Char(',')), placeholders.join(QLatin1Char(','))));
        statementMapping = &mapping;
      } else {
        // A statement reused for the same table is reset before new bindings.
        statement.reset();
      }
      if (!statement.isValid()) return connection->lastError(QStringLiteral("Inserting into %1").arg(mapping.name()));
      // _pk is parameter 1 and _opt takes none, so column c binds at c + 2.
      statement.bind(1, object->rowID());
      for (size_t column = 0; column < mapping.columns.size(); ++column) {
        if (mapping.columns[column].packedText)
          statement.bind(int(column) + 2, (*packing->texts)[packing->nextText++]);
        else if (!bindStoredValue(statement, int(column) + 2, mapping.columns[column],
                                  object->values_->values[column]))
          return unreadableText(object);
      }
      statement.step();
      if (statement.failed()) {
        StoreError error = connection->lastError(QStringLiteral("Inserting into %1").arg(mapping.name()));
        error.affectedObjects.push_back(object->objectID());
        return error;
      }
    }

    statement = SqliteStatement();
    std::vector<ObjectID> conflicts;
    std::map<std::pair<const EntityMapping*, std::vector<size_t>>, QString> updates;
    // Likewise for rows changed alike one after another.
    const QString* statementSql = nullptr;
    QHash<const EntityMapping*, std::vector<ManagedObject*>> versionsToRead;
    for (ManagedObject* object : inStoreOrder(changes_.updated)) {
      const EntityMapping& mapping = *object->mapping_;
      ObjectValues& objectValues = *object->values_;
      // Under the Error policy, a loaded version that differs from the row's current _opt means
      // another context saved the row. Such rows are collected and skipped so that every conflict
      // can be listed.
      if (mergePolicy_ == MergePolicy::Error && objectValues.version > 0) {
        const QVariant version = connection->scalar(
            QStringLiteral("SELECT \"_opt\" FROM %1 WHERE \"_pk\" = ?").arg(mapping.quotedTable), {object->rowID()});
        if (!version.isValid() || version.toLongLong() != objectValues.version) {
          conflicts.push_back(object->objectID());
          continue;
        }
      }
      std::vector<size_t> changedColumns;
      for (size_t column = 0; column < mapping.columns.size(); ++column)
        if (objectValues.changed[column]) changedColumns.push_back(column);
      // Rows changed alike share one statement text per save.
      QString& sql = updates[{&mapping, changedColumns}];
      if (sql.isEmpty()) {
        QStringList assignments;
        for (size_t column : changedColumns)
          assignments << mapping.columns[column].quotedName + QStringLiteral(" = ?");
        // Every update counts the row's version up by one.
        assignments << QStringLiteral("\"_opt\" = \"_opt\" + 1");
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE \"_pk\" = ?")
                  .arg(mapping.quotedTable, assignments.join(QStringLiteral(", ")));
      }
      if (statementSql != &sql) {
        statement = SqliteStatement();
        statement = connection->prepare(sql);
        statementSql = &sql;
      } else {
        statement.reset();
      }
      if (!statement.isValid()) return connection->lastError(QStringLiteral("Updating %1").arg(mapping.name()));
      int index = 1;
      for (size_t column : changedColumns)
        if (!bindStoredValue(statement, index++, mapping.columns[column], objectValues.values[column]))
          return unreadableText(object);
      // The row id binds after the changed columns, to match WHERE.
      statement.bind(index, object->rowID());
      statement.step();
      if (statement.failed()) {
        StoreError error = connection->lastError(QStringLiteral("Updating %1").arg(mapping.name()));
        error.affectedObjects.push_back(object->objectID());
        return error;
      }
      // No row changed means no row matched the row id.
      if (connection->changes() == 0) {
        // The row was deleted by another context since this one loaded it.
        if (mergePolicy_ == MergePolicy::Error)
          conflicts.push_back(object->objectID());
        else
          newlyGone.push_back(object);
        continue;
      }
      // The row's version after this change. Under the error policy it was checked
      // above, in this transaction; otherwise another context may have counted it up
      // meanwhile, so it is read back below. (A RETURNING clause costs SQLite a scratch
      // table per row, more than the update itself in a large save.)
      if (mergePolicy_ == MergePolicy::Error && objectValues.version > 0) {
        // The version was checked in this transaction, so the new one is simply the old one plus
        // one.
        ++objectValues.version;
        continue;
      }
      versionsToRead[&mapping].push_back(object);
    }
    // The versions are read after all the updates, one query per table (no other
    // connection writes before the commit): a query per row cost a large save a
    // statement's round of work per row.
    for (auto it = versionsToRead.begin(); it != versionsToRead.end(); ++it) {
      const EntityMapping& mapping = *it.key();
      QHash<qint64, ManagedObject*> pending;
      std::vector<qint64> rows;
      for (ManagedObject* object : it.value()) {
        pending.insert(object->rowID(), object);
        rows.push_back(object->rowID());
      }
      SqliteStatement version = connection->prepare(
          QStringLiteral("SELECT \"_pk\", \"_opt\" FROM %1 WHERE \"_pk\" IN (SELECT value FROM json_each(?))")
              .arg(mapping.quotedTable));
      if (version.isValid()) version.bind(1, rowListJson(rows));
      while (version.step())
        if (ManagedObject* object = pending.take(version.integer(0))) object->values_->version = version.integer(1);
      // A row that did not come back fails the save, with its object named.
      if (!version.isValid() || version.failed() || !pending.isEmpty()) {
        StoreError error = connection->lastError(QStringLiteral("Updating %1").arg(mapping.name()));
        for (ManagedObject* object : std::as_const(pending)) error.affectedObjects.push_back(object->objectID());
        return error;
      }
    }
    // Conflicts fail the save only after all updates were tried, so every conflicting object is
    // named. save() then rolls back.
    if (!conflicts.empty())
      return makeError(StoreErrorCode::MergeConflict,
                       QStringLiteral("%1 object(s) were changed elsewhere since they were read.").arg(conflicts.size()),
                       std::move(conflicts));

    for (ManagedObject* object : inStoreOrder(changes_.deleted)) {
      if (auto failure = connection->execute(
              QStringLiteral("DELETE FROM %1 WHERE \"_pk\" = ?").arg(object->mapping_->quotedTable), {object->rowID()})) {
        failure->affectedObjects.push_back(object->objectID());
        return failure;
      }
    }
    // The coordinator's row-id sequences are written in the same transaction as the rows.
    return coordinator_->persistRowIDSequences(*connection);
  });
}

void ManagedObjectContext::commitValues(ManagedObject* object) {
  // Spilled texts are unloaded, so they next read from the store, which now holds them.
  forgetSpilledValues(object, true);
  ObjectValues& values = *object->values_;
  std::fill(values.changed.begin(), values.changed.end(), 0);
  values.snapshot.clear();
  values.snapshot.shrink_to_fit();
}

void ManagedObjectContext::commitObjectStates(SaveNotification& notification) {
  for (ManagedObject* object : std::as_const(changes_.inserted)) {
    object->inserted_ = false;
    commitValues(object);
    // A new row's version is 1, the _opt its insert wrote.
    object->values_->version = 1;
    notification.inserted.push_back(object->objectID());
  }
  for (ManagedObject* object : std::as_const(changes_.updated)) {
    commitValues(object);
    notification.updated.push_back(object->objectID());
  }
  // The set is copied because markGone removes each object from it.
  const auto deleted = changes_.deleted;
  for (ManagedObject* object : deleted) {
    notification.deleted.push_back(object->objectID());
    markGone(object);
  }
  changes_.clear();
  // Nothing remains pending after a save, and relationship changes are now in the store.
  relationshipChanges_.clear();
}

std::optional<StoreError> ManagedObjectContext::save() {
  // Unreported changes go out first, before the save's own notifications.
  processPendingChanges();
  if (!hasChanges()) return std::nullopt;
  SaveNotification notification;
  notification.storeIdentifier = storeIdentifier_;
  notification.source = this;
  {
    // The coordinator's write lock is held for the whole write, commit and clean-up.
    const PersistentStoreCoordinator::WriteLock lock(*coordinator_);
    const bool open = coordinator_->withConnection([](SqliteConnection* connection) { return connection != nullptr; });
    if (!open) return makeError(StoreErrorCode::NoStore, QStringLiteral("The store is not open."));
    auto run = [this](const QString& sql) {
      return coordinator_->withConnection([&](SqliteConnection* connection) { return connection->execute(sql); });
    };
    // A save of many rows touches every index page of their tables again and again;
    // with SQLite's 2 MB page cache those pages were written out to the log in
    // mid-transaction and read back. The cache widens for such a save and narrows
    // again after it, so reading keeps its small cache.
    const size_t rows = size_t(changes_.inserted.size() + changes_.updated.size() + changes_.deleted.size());
    std::optional<qint64> narrowCache;
    // At least 500 rows widen the cache, and the previous size is read so it can be restored.
    if (rows >= kWideCacheRows)
      narrowCache = coordinator_->withConnection([](SqliteConnection* connection) {
        const qint64 size = connection->scalar(QStringLiteral("PRAGMA cache_size")).toLongLong();
        connection->execute(QStringLiteral("PRAGMA cache_size = %1").arg(kWideCacheSize));
        return size;
      });
    // The cache narrows on every way out of this block, failures included.
    const auto narrow = qScopeGuard([&] {
      if (narrowCache) run(QStringLiteral("PRAGMA cache_size = %1").arg(*narrowCache));
    });
    // Saves one after another would otherwise keep the log growing while its pages
    // are copied beside them.
    coordinator_->letLogStartOverBeyond(kLargeLogBytes);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the checks below see rows no other
    // writer changes before the commit.
    if (auto failure = run(QStringLiteral("BEGIN IMMEDIATE"))) return failure;

    // Rows other contexts added since the deletions were made follow the rules too.
    ++toManyGeneration_;
    QSet<ManagedObject*> propagated;
    // Cascades add to the deleted set while it is walked, so the loop repeats on a copy until no
    // object is left to propagate. Each object propagates once.
    for (bool grew = true; grew;) {
      grew = false;
      const auto deleted = changes_.deleted;
      for (ManagedObject* object : deleted) {
        if (propagated.contains(object)) continue;
        propagated.insert(object);
        propagateDeletion(object);
        grew = true;
      }
    }

    std::vector<ManagedObject*> newlyGone;
    // Checks and writes stop at the first failure, and the transaction is rolled back. What
    // propagation changed in memory stays pending.
    std::optional<StoreError> failure = checkDeleteRules();
    if (!failure) failure = checkDestinationsExist();
    if (!failure) failure = writeChanges(newlyGone);
    if (!failure) failure = run(QStringLiteral("COMMIT"));
    if (failure) {
      run(QStringLiteral("ROLLBACK"));
      return failure;
    }
    // Rows found gone during the updates become gone here and are reported as deleted.
    for (ManagedObject* object : newlyGone) {
      markGone(object);
      unreported_.deleted.insert(object);
    }
    commitObjectStates(notification);
    dropPendingTexts();
    // To-many caches are dropped again, so the next lookups read the committed rows.
    ++toManyGeneration_;
    // A large save grew the log by its whole size (a first download: hundreds of MB);
    // the file can go back to nothing now rather than at the next save. A reader
    // elsewhere is not waited for. A log within the size SQLite keeps it to is left
    // alone: emptying it means a copy and a sync to disk on every save of a few
    // hundred rows, where the coordinator's copying thread copies each page once for
    // many saves.
    if (rows >= kWideCacheRows) coordinator_->emptyLogBeyond(kLargeLogBytes);
  }
  // Called once the lock is released, so rows found gone during the save are reported before
  // didSave.
  processPendingChanges();
  emit didSave(notification);
  // This context's listeners hear of the save first, and the coordinator passes it on after.
  coordinator_->postDidSave(notification);
  // After a save, only pinned, changed or recent objects keep their values.
  releaseUnchangedValues();
  return std::nullopt;
}

// ---------------------------------------------------------------------------------
// Undoing, refreshing, merging

void ManagedObjectContext::rollback() {
  // The set is copied because markGone removes each object from it.
  const auto inserted = changes_.inserted;
  for (ManagedObject* object : inserted) {
    markGone(object);
    // A new object never reported vanishes silently, and one already reported is reported as
    // deleted.
    if (unreported_.inserted.contains(object))
      unreported_.inserted.remove(object);
    else
      unreported_.deleted.insert(object);
  }
  // Updated and deleted objects are no longer deleted, and each changed column takes back its
  // committed snapshot.
  for (const auto* set : {&changes_.updated, &changes_.deleted}) {
    for (ManagedObject* object : *set) {
      object->deleted_ = false;
      if (ObjectValues* values = object->values_.get()) {
        for (size_t column = 0; column < values->changed.size(); ++column) {
          if (!values->changed[column]) continue;
          values->values[column] = values->snapshot[column];
          values->changed[column] = 0;
        }
        values->snapshot.clear();
      }
      unreported_.deleted.remove(object);
      // Restored objects are reported as updated, not deleted.
      unreported_.updated.insert(object);
      emit object->valueChanged(QString());
    }
  }
  changes_.clear();
  relationshipChanges_.clear();
  dropPendingTexts();
  ++toManyGeneration_;
  processPendingChanges();
}

std::vector<ManagedObject*> ManagedObjectContext::forgetObjects() {
  // Every owned object becomes gone, without values or batch. The list is handed to the caller,
  // who deletes the objects or keeps them.
  std::vector<ManagedObject*> objects;
  objects.swap(ownedObjects_);
  for (ManagedObject* object : objects) {
    object->gone_ = true;
    object->inserted_ = false;
    object->deleted_ = false;
    object->values_.reset();
    object->batch_.reset();
  }
  oldestLoaded_ = newestLoaded_ = nullptr;
  loadedCount_ = 0;
  registered_.clear();
  changes_.clear();
  relationshipChanges_.clear();
  unreported_.clear();
  dropPendingTexts();
  ++toManyGeneration_;
  storeIdentifier_ = coordinator_->storeIdentifier();
  // A new store identifier is appended, so objects from before still answer their old store's
  // identifier through their generation.
  if (storeIdentifier_ != storeIdentifiers_.back()) storeIdentifiers_.push_back(storeIdentifier_);
  return objects;
}

void ManagedObjectContext::reset() {
  const std::vector<ManagedObject*> forgotten = forgetObjects();
  // Live lists refetch while the old objects still exist, so nothing they compare or
  // report has been freed yet.
  ObjectsChange change;
  change.invalidatedAll = true;
  emit objectsDidChange(change);
  // The old objects are freed only after listeners have refetched.
  for (ManagedObject* object : forgotten) delete object;
}

void ManagedObjectContext::refreshObject(ManagedObject* object, bool mergeChanges) {
  if (!object || object->context_ != this || object->gone_) return;
  // With mergeChanges, unsaved changes stay and unchanged columns reload. Without it, changes are
  // dropped and every value reloads.
  turnIntoFault(object, mergeChanges);
  // An empty key tells listeners that any value may have changed.
  emit object->valueChanged(QString());
}

void ManagedObjectContext::refreshAllObjects() {
  processPendingChanges();
  QHash<const EntityMapping*, std::vector<ManagedObject*>> refreshed;
  for (const auto& entity : std::as_const(registered_))
    for (ManagedObject* object : entity)
      if (!object->inserted_) refreshed[object->mapping_].push_back(object);
  ObjectsChange change;
  for (auto& objects : refreshed) {
    // Each entity's objects become faults that keep their changes and reload in batches of up to
    // 100.
    for (ManagedObject* object : objects) turnIntoFault(object, true);
    groupIntoBatches(objects, kRelationshipBatchSize);
    change.updated.insert(change.updated.end(), objects.begin(), objects.end());
  }
  ++toManyGeneration_;
  for (ManagedObject* object : change.updated) emit object->valueChanged(QString());
  if (!change.isEmpty()) emit objectsDidChange(change);
}

void ManagedObjectContext::receiveSaveOfOtherContext(const SaveNotification& notification) {
  // Merging runs only when automatic merging is on, and always on this context's queue.
  if (!automaticallyMerges_) return;
  perform([this, notification] { mergeChangesFromContextDidSave(notification); });
}

void ManagedObjectContext::receiveStoreReplacement() {
  perform([this] {
    // Whoever holds an object of the old store (a pane, an operation under way) finds
    // it deleted: its shell lives as long as the context or until the next reset.
    std::vector<ManagedObject*> retired = forgetObjects();
    // The retired objects go back into ownedObjects_, so they live until the context is destroyed
    // or the next reset deletes them.
    ownedObjects_.swap(retired);
    ObjectsChange change;
    change.invalidatedAll = true;
    emit objectsDidChange(change);
  });
}

const QString& ManagedObjectContext::storeIdentifierOfGeneration(quint32 generation) const {
  // generation indexes the identifiers this context has served, 0 being the first store.
  return storeIdentifiers_[generation];
}

size_t ManagedObjectContext::registeredObjectCount() const {
  size_t count = 0;
  for (const auto& entity : registered_) count += size_t(entity.size());
  return count;
}

void ManagedObjectContext::pinObjects(const std::vector<ManagedObject*>& objects) {
  for (ManagedObject* object : objects)
    if (object && object->context_ == this) ++object->pins_;
}

void ManagedObjectContext::unpinObjects(const std::vector<ManagedObject*>& objects) {
  for (ManagedObject* object : objects)
    if (object && object->context_ == this && object->pins_ > 0) --object->pins_;
}

void ManagedObjectContext::mergeChangesFromContextDidSave(const SaveNotification& notification) {
  // Notifications of another store or of this context's own saves are ignored.
  if (notification.storeIdentifier != storeIdentifier_ || notification.source == this) return;
  processPendingChanges();
  // With no one listening for objectsDidChange, rows not held are not made, since no one would see
  // them.
  const bool someoneListens = isSignalConnected(QMetaMethod::fromSignal(&ManagedObjectContext::objectsDidChange));
  ObjectsChange change;

  for (const ObjectID& id : notification.deleted) {
    ManagedObject* object = registeredObject(id);
    // Rows deleted elsewhere become gone here and are reported as deleted.
    if (!object || object->gone_) continue;
    markGone(object);
    change.deleted.push_back(object);
  }
  std::vector<ManagedObject*> toLoad;
  auto take = [&](const ObjectID& id, std::vector<ManagedObject*>& into) {
    const EntityMapping* mapping = coordinator_->mapping(id.entityName());
    if (!mapping) return;
    ManagedObject* object = registeredObject(*mapping, id.rowID());
    if (object) {
      // Gone objects have nothing to reload, and a new object's unsaved row is not the other
      // context's.
      if (object->gone_ || object->inserted_) return;
      // Unsaved changes stay: they win over what the other context wrote.
      turnIntoFault(object, true);
    } else if (someoneListens) {
      object = makeObject(*mapping, id.rowID());
    } else {
      return;
    }
    toLoad.push_back(object);
    into.push_back(object);
  };
  for (const ObjectID& id : notification.updated) take(id, change.updated);
  for (const ObjectID& id : notification.inserted) take(id, change.inserted);
  // To-many caches are dropped, since the other save may have moved members.
  ++toManyGeneration_;

  // Everything taken loads in one query per entity, and rows already gone are marked gone and put
  // in unreported_.deleted.
  loadObjects(toLoad);
  for (auto* list : {&change.updated, &change.inserted}) {
    std::vector<ManagedObject*> present;
    for (ManagedObject* object : *list) {
      if (object->gone_) {
        // A row found gone is reported as deleted in this change, and only once.
        unreported_.deleted.remove(object);
        change.deleted.push_back(object);
      } else {
        present.push_back(object);
        emit object->valueChanged(QString());
      }
    }
    *list = std::move(present);
  }
  if (!change.isEmpty()) emit objectsDidChange(change);
  // After a merge, as after a save, most unchanged objects become faults again.
  releaseUnchangedValues();
}

}  // namespace tidewell
