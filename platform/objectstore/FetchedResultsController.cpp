/*
 * Keeps a fetch's results as light rows (row id, section name, sort keys in storage form) and
 * turns them into sections and objects on demand. performFetch and fetchRemainingRows fill rows_
 * through fetchLayoutRows, and rebuildIndex then derives sections_, sectionStarts_ and positions_
 * from rows_. That derivation must run after every change to rows_ and before anything reads the
 * indexes. objectsDidChange applies the context's changes in memory by removing and re-placing
 * rows by sort order, and reportChanges diffs the old layout against the new one for the delegate.
 */
#include "platform/objectstore/FetchedResultsController.h"

#include "platform/objectstore/EntityMapping.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace tidewell {

namespace {

// The attribute type at the end of a stored key path, to turn SQL values back into
// the natural values section names are made of.
std::optional<AttributeType> keyPathType(const ManagedObjectModel& model, QString entityName, const QString& keyPath) {
  // Each key but the last must be a to-one relationship whose destination becomes the next entity;
  // for "author.born" the type is that of "born" on author's destination. A missing key or a
  // to-many step gives nullopt, and fetchLayoutRows then reads sections from objects instead.
  const QStringList keys = keyPath.split(QLatin1Char('.'));
  for (int i = 0; i < keys.size(); ++i) {
    const EntityDescription* entity = model.entity(entityName);
    if (!entity) return std::nullopt;
    if (i == keys.size() - 1) {
      if (const AttributeDescription* attribute = entity->attribute(keys[i])) return attribute->type;
      return std::nullopt;
    }
    const RelationshipDescription* relationship = entity->relationship(keys[i]);
    if (!relationship || relationship->toMany) return std::nullopt;
    entityName = relationship->destination;
  }
  return std::nullopt;
}

}  // namespace

FetchedResultsController::FetchedResultsController(ManagedObjectContext* context, FetchRequest request,
                                                   QString sectionNameKeyPath, QObject* parent)
    : QObject(parent), context_(context), request_(std::move(request)), sectionNameKeyPath_(std::move(sectionNameKeyPath)) {
  // Notifications arriving before the first performFetch are ignored by objectsDidChange, since
  // fetched_ is still false.
  connect(context, &ManagedObjectContext::objectsDidChange, this, &FetchedResultsController::objectsDidChange);
}

FetchedResultsController::~FetchedResultsController() = default;

QString FetchedResultsController::sectionName(const QVariant& natural) const {
  // An absent value gives "", so all rows without a section key share one section.
  if (!natural.isValid() || natural.isNull()) return QString();
  if (natural.typeId() == QMetaType::QDateTime) return natural.toDateTime().toString(Qt::ISODateWithMs);
  return natural.toString();
}

void FetchedResultsController::setSectionNameSource(QString storedKeyPath,
                                                    std::function<SectionNamer()> makeNamer) {
  sectionSourceKeyPath_ = std::move(storedKeyPath);
  makeSectionNamer_ = std::move(makeNamer);
}

std::optional<StoreError> FetchedResultsController::performFetch() {
  // Everything is cleared before any failure return, so a failed fetch leaves empty results;
  // fetched_ is set even then, so later context changes are still applied.
  rows_.clear();
  sections_.clear();
  sectionStarts_.clear();
  positions_.clear();
  remaining_ = false;
  fetched_ = true;
  if (!context_) return StoreError{StoreErrorCode::NoStore, QStringLiteral("The context is gone."), {}};

  FetchRequest request = request_;
  // With firstStageRows_ = 100, a fetchLimit of 0 or 500 is staged and reads 100 rows, while a
  // fetchLimit of 50 already fits in one stage and is read whole.
  const bool staged =
      firstStageRows_ > 0 && (request.fetchLimit <= 0 || request.fetchLimit > firstStageRows_);
  if (staged) request.fetchLimit = firstStageRows_;
  StoreError error;
  rows_ = fetchLayoutRows(request, &error);
  // An empty result with no message is a successful fetch of nothing; only an empty result
  // carrying a message counts as failure.
  if (rows_.empty() && !error.message.isEmpty()) return error;
  // Only a full first stage can have more rows behind it: 100 rows of 100 sets remaining_, and 80
  // rows of 100 means all rows were read.
  remaining_ = staged && int(rows_.size()) == firstStageRows_;
  // The index must be rebuilt before checkSectionOrder, which reads sections_.
  rebuildIndex();
  if (auto outOfOrder = checkSectionOrder()) {
    rows_.clear();
    remaining_ = false;
    rebuildIndex();
    return outOfOrder;
  }
  return std::nullopt;
}

void FetchedResultsController::fetchRemainingRows() {
  if (!remaining_ || !context_) return;
  remaining_ = false;
  StoreError error;
  // The full request is read again from its start, not from where the first stage ended, so rows
  // the store gained or lost meanwhile show up.
  std::vector<Row> rows = fetchLayoutRows(request_, &error);
  // A failed read leaves the first stage as the results; the next fetch tries again.
  if (rows.empty() && !error.message.isEmpty()) return;
  // The old rows must be an exact prefix of the new ones, with the same ids and section names, for
  // the delegate to just append.
  const bool onlyAppended =
      rows.size() >= rows_.size() &&
      std::equal(rows_.begin(), rows_.end(), rows.begin(),
                 [](const Row& a, const Row& b) { return a.rowID == b.rowID && a.section == b.section; });
  std::vector<Row> firstStage = std::exchange(rows_, std::move(rows));
  rebuildIndex();
  // If the full rows break section order, the first stage is kept. remaining_ is already false, so
  // this call does not retry.
  if (checkSectionOrder()) {
    rows_ = std::move(firstStage);
    rebuildIndex();
    return;
  }
  if (delegate_) delegate_->controllerDidFetchRemainingRows(this, onlyAppended);
}

std::vector<FetchedResultsController::Row> FetchedResultsController::fetchLayoutRows(
    const FetchRequest& request, StoreError* error) {
  // Extra keys are read after the sort keys, so fetchedRow.keys holds the sort keys first and the
  // section source at index sortCount.
  QStringList extraKeys;
  std::optional<AttributeType> sectionType;
  SectionNamer namer;
  if (!sectionNameKeyPath_.isEmpty()) {
    if (makeSectionNamer_) {
      extraKeys << sectionSourceKeyPath_;
      namer = makeSectionNamer_();
    } else {
      extraKeys << sectionNameKeyPath_;
      sectionType = keyPathType(context_->coordinator()->model(), request.entityName, sectionNameKeyPath_);
    }
  }
  std::vector<FetchedRow> fetched = context_->fetchRows(request, extraKeys, error);
  const size_t sortCount = request.sortDescriptors.size();
  std::vector<qint64> needObjects;
  std::vector<Row> rows;
  rows.reserve(fetched.size());
  for (auto& fetchedRow : fetched) {
    Row row;
    row.rowID = fetchedRow.rowID;
    if (!sectionNameKeyPath_.isEmpty()) {
      // The section is taken, in this order of preference, from the namer applied to the stored
      // value, from an object the fetch loaded, or from the stored value converted by the key
      // path's type. Otherwise the row waits for its object to be loaded below.
      if (namer)
        row.section = namer(fetchedRow.keys[sortCount]);
      else if (fetchedRow.object)
        row.section = sectionName(fetchedRow.object->valueForKeyPath(sectionNameKeyPath_));
      else if (sectionType)
        row.section = sectionName(naturalValue(fetchedRow.keys[sortCount], *sectionType));
      else
        needObjects.push_back(row.rowID);
    }
    // Dropping the extra key leaves exactly one sort key per descriptor, which rowSortsBefore
    // relies on.
    fetchedRow.keys.resize(sortCount);
    row.sortKeys = std::move(fetchedRow.keys);
    rows.push_back(std::move(row));
  }
  // Computed section keys are read from the objects, loaded a batch at a time.
  if (!needObjects.empty()) {
    const int batchSize = request.fetchBatchSize > 0 ? request.fetchBatchSize : 200;
    QHash<qint64, ManagedObject*> byRow;
    for (ManagedObject* object : context_->objectsForRows(request.entityName, needObjects, batchSize))
      if (object) byRow.insert(object->rowID(), object);
    // A row whose object could not be loaded keeps an empty section name.
    for (Row& row : rows)
      if (ManagedObject* object = byRow.value(row.rowID))
        row.section = sectionName(object->valueForKeyPath(sectionNameKeyPath_));
  }
  return rows;
}

std::optional<StoreError> FetchedResultsController::checkSectionOrder() const {
  QSet<QString> seen;
  // A name seen twice means its rows are not consecutive; sections A, B, A fail on the second A.
  for (const auto& section : sections_) {
    if (seen.contains(section.name))
      return StoreError{StoreErrorCode::SQLiteError,
                        QStringLiteral("The section \"%1\" is out of order: sort by the section key first.")
                            .arg(section.name),
                        {}};
    seen.insert(section.name);
  }
  return std::nullopt;
}

void FetchedResultsController::rebuildIndex() {
  sections_.clear();
  sectionStarts_.clear();
  positions_.clear();
  positions_.reserve(qsizetype(rows_.size()));
  for (int i = 0; i < int(rows_.size()); ++i) {
    positions_.insert(rows_[size_t(i)].rowID, i);
    // A new section begins wherever the name differs from the previous row's. Rows in sections A,
    // A, B give A with 2 objects and B with 1, and starts 0 and 2.
    if (sections_.empty() || sections_.back().name != rows_[size_t(i)].section) {
      sections_.push_back({rows_[size_t(i)].section, 0});
      sectionStarts_.push_back(i);
    }
    ++sections_.back().numberOfObjects;
  }
}

IndexPath FetchedResultsController::indexPathOfRow(int row) const {
  // Finds the first start past the row. With starts 0 and 2, row 3 lands after both, giving
  // section 1 and item 3 - 2 = 1. The row must be within rows_.
  const auto after = std::upper_bound(sectionStarts_.begin(), sectionStarts_.end(), row);
  const int section = int(after - sectionStarts_.begin()) - 1;
  return {section, row - sectionStarts_[size_t(section)]};
}

std::vector<ManagedObject*> FetchedResultsController::fetchedObjects() const {
  if (!context_) return {};
  // Every object is asked for, so every row must be there.
  const_cast<FetchedResultsController*>(this)->fetchRemainingRows();
  std::vector<qint64> rows;
  rows.reserve(rows_.size());
  for (const auto& row : rows_) rows.push_back(row.rowID);
  return context_->objectsForRows(request_.entityName, rows, request_.fetchBatchSize);
}

ManagedObject* FetchedResultsController::objectAtIndexPath(const IndexPath& indexPath) const {
  if (!context_ || indexPath.section < 0 || indexPath.section >= int(sections_.size()) || indexPath.item < 0 ||
      indexPath.item >= sections_[size_t(indexPath.section)].numberOfObjects)
    return nullptr;
  const int row = sectionStarts_[size_t(indexPath.section)] + indexPath.item;
  const qint64 rowID = rows_[size_t(row)].rowID;
  if (ManagedObject* held = context_->objectForRowIfHeld(request_.entityName, rowID)) return held;
  // Neighbours come along as one batch of faults, as a list view will ask for them next.
  const int batchSize = request_.fetchBatchSize > 0 ? request_.fetchBatchSize : 50;
  // Windows align to multiples of the batch size. With a batch of 50, row 73 loads rows 50 to 99
  // (or fewer at the end), and its object is at index 23 of the window.
  const int start = row - row % batchSize;
  const int end = std::min(int(rows_.size()), start + batchSize);
  std::vector<qint64> window;
  for (int i = start; i < end; ++i) window.push_back(rows_[size_t(i)].rowID);
  return context_->objectsForRows(request_.entityName, window, batchSize)[size_t(row - start)];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObject* object) const {
  // Objects of another entity or context can share a row id with a listed row, so they are
  // rejected before the lookup.
  if (!object || object->entityName() != request_.entityName || object->managedObjectContext() != context_)
    return std::nullopt;
  auto found = positions_.constFind(object->rowID());
  if (found == positions_.cend() && remaining_) {
    // It may be among the rows not read yet.
    const_cast<FetchedResultsController*>(this)->fetchRemainingRows();
    found = positions_.constFind(object->rowID());
  }
  if (found == positions_.cend()) return std::nullopt;
  return indexPathOfRow(*found);
}

bool FetchedResultsController::rowSortsBefore(const Row& left, const Row& right) const {
  for (size_t i = 0; i < request_.sortDescriptors.size(); ++i) {
    const int result = request_.sortDescriptors[i].compareStoredValues(left.sortKeys[i], right.sortKeys[i]);
    if (result != 0) return result < 0;
  }
  // Ties fall back to the row id, which makes the order total, so lower_bound in objectsDidChange
  // finds one place for each row.
  return left.rowID < right.rowID;
}

FetchedResultsController::Row FetchedResultsController::rowForObject(ManagedObject* object) const {
  Row row;
  row.rowID = object->rowID();
  for (const auto& descriptor : request_.sortDescriptors)
    row.sortKeys.push_back(storedFormOf(object->valueForKeyPath(descriptor.keyPath)));
  if (!sectionNameKeyPath_.isEmpty())
    row.section = makeSectionNamer_
                      ? makeSectionNamer_()(storedFormOf(object->valueForKeyPath(sectionSourceKeyPath_)))
                      : sectionName(object->valueForKeyPath(sectionNameKeyPath_));
  return row;
}

ManagedObject* FetchedResultsController::objectOfRow(qint64 rowID, const QHash<qint64, ManagedObject*>& known) const {
  if (ManagedObject* object = known.value(rowID)) return object;
  return context_ ? context_->objectForRow(request_.entityName, rowID) : nullptr;
}

void FetchedResultsController::objectsDidChange(const ObjectsChange& change) {
  if (!fetched_ || !context_) return;
  if (change.invalidatedAll) {
    replaceAll();
    return;
  }
  QHash<qint64, ManagedObject*> objects;
  QSet<qint64> changed;
  std::vector<ManagedObject*> candidates;
  QSet<qint64> removed;
  auto relevant = [&](ManagedObject* object) { return object && object->entityName() == request_.entityName; };
  // Deleted objects are only removed; the context may no longer return them by row id, so they are
  // remembered in objects for the delegate.
  for (ManagedObject* object : change.deleted) {
    if (!relevant(object)) continue;
    objects.insert(object->rowID(), object);
    removed.insert(object->rowID());
  }
  for (const auto* list : {&change.inserted, &change.updated}) {
    for (ManagedObject* object : *list) {
      if (!relevant(object) || object->isDeleted()) continue;
      objects.insert(object->rowID(), object);
      // Inserted and updated objects are also removed first and then placed again, so a changed
      // sort key moves the row to its new place.
      removed.insert(object->rowID());
      changed.insert(object->rowID());
      candidates.push_back(object);
    }
  }
  // Nothing of this entity changed, so the delegate hears nothing.
  if (objects.isEmpty()) return;
  // A change is placed among all the rows, so those not read yet come first.
  fetchRemainingRows();

  // The old layout is copied before rows_ changes, for reportChanges to diff against.
  Layout before{rows_, sections_};
  bool anyRemoved = false;
  for (qint64 rowID : std::as_const(removed)) anyRemoved |= positions_.contains(rowID);
  if (anyRemoved)
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row& row) { return removed.contains(row.rowID); }),
                rows_.end());
  for (ManagedObject* object : candidates) {
    // A candidate the predicate rejects stays removed; this is how an update takes an object out
    // of the results.
    if (!request_.predicate.isNull() && !request_.predicate.evaluate(object)) continue;
    Row row = rowForObject(object);
    const auto place = std::lower_bound(rows_.begin(), rows_.end(), row,
                                        [this](const Row& a, const Row& b) { return rowSortsBefore(a, b); });
    rows_.insert(place, std::move(row));
  }
  // Trimming keeps at most fetchLimit rows by dropping the last ones in sort order.
  if (request_.fetchLimit > 0 && int(rows_.size()) > request_.fetchLimit) rows_.resize(size_t(request_.fetchLimit));
  rebuildIndex();
  reportChanges(before, objects, changed);
}

void FetchedResultsController::replaceAll() {
  Layout before{rows_, sections_};
  // Rows of a replaced store are other rows even where their ids coincide.
  performFetch();
  // Old sections are reported deleted from last to first and new ones inserted in order, each new
  // row as an insert; with nothing before or after, the delegate hears nothing.
  if (!delegate_ || (before.rows.empty() && rows_.empty())) return;
  delegate_->controllerWillChangeContent(this);
  for (int i = int(before.sections.size()) - 1; i >= 0; --i)
    delegate_->controllerDidChangeSection(this, before.sections[size_t(i)], i,
                                          FetchedResultsControllerDelegate::ChangeType::Delete);
  for (int i = 0; i < int(sections_.size()); ++i)
    delegate_->controllerDidChangeSection(this, sections_[size_t(i)], i, FetchedResultsControllerDelegate::ChangeType::Insert);
  for (int i = 0; i < int(rows_.size()); ++i)
    delegate_->controllerDidChangeObject(this, objectAtIndexPath(indexPathOfRow(i)), std::nullopt,
                                         FetchedResultsControllerDelegate::ChangeType::Insert, indexPathOfRow(i));
  delegate_->controllerDidChangeContent(this);
}

void FetchedResultsController::reportChanges(const Layout& before, const QHash<qint64, ManagedObject*>& objects,
                                             const QSet<qint64>& changed) {
  using Type = FetchedResultsControllerDelegate::ChangeType;
  // Index paths in the old layout.
  std::vector<int> oldStarts;
  {
    // sectionStarts_ already describes the new rows, so the old section starts are recomputed from
    // before.rows.
    QString previous;
    for (int i = 0; i < int(before.rows.size()); ++i)
      if (i == 0 || before.rows[size_t(i)].section != previous) {
        oldStarts.push_back(i);
        previous = before.rows[size_t(i)].section;
      }
  }
  auto oldIndexPath = [&](int row) {
    const auto after = std::upper_bound(oldStarts.begin(), oldStarts.end(), row);
    const int section = int(after - oldStarts.begin()) - 1;
    return IndexPath{section, row - oldStarts[size_t(section)]};
  };
  QHash<qint64, int> oldPositions;
  for (int i = 0; i < int(before.rows.size()); ++i) oldPositions.insert(before.rows[size_t(i)].rowID, i);

  QSet<QString> oldNames, newNames;
  for (const auto& section : before.sections) oldNames.insert(section.name);
  for (const auto& section : sections_) newNames.insert(section.name);

  struct ObjectChange {
    ManagedObject* object;
    std::optional<IndexPath> from, to;
    Type type;
  };
  std::vector<ObjectChange> deletes, inserts, moves, updates;
  QHash<qint64, int> oldRanks, newRanks;
  int rank = 0;
  // Ranks number only the rows present in both layouts, so a row shifted just by others' inserts
  // and deletes keeps its rank. With old rows a, b, c and c updated to sort first (c, a, b), c's
  // rank goes from 2 to 0 and it is reported as a move.
  for (const auto& row : before.rows)
    if (positions_.contains(row.rowID)) oldRanks.insert(row.rowID, rank++);
  rank = 0;
  for (const auto& row : rows_)
    if (oldPositions.contains(row.rowID)) newRanks.insert(row.rowID, rank++);

  for (int i = 0; i < int(before.rows.size()); ++i) {
    const qint64 rowID = before.rows[size_t(i)].rowID;
    if (!positions_.contains(rowID)) deletes.push_back({objectOfRow(rowID, objects), oldIndexPath(i), std::nullopt, Type::Delete});
  }
  for (int i = 0; i < int(rows_.size()); ++i) {
    const Row& row = rows_[size_t(i)];
    const auto old = oldPositions.constFind(row.rowID);
    if (old == oldPositions.cend()) {
      inserts.push_back({objectOfRow(row.rowID, objects), std::nullopt, indexPathOfRow(i), Type::Insert});
      continue;
    }
    // Rows that did not change are not reported, even when others shifted their index paths.
    if (!changed.contains(row.rowID)) continue;
    const bool moved = before.rows[size_t(*old)].section != row.section || oldRanks.value(row.rowID) != newRanks.value(row.rowID);
    (moved ? moves : updates)
        .push_back({objectOfRow(row.rowID, objects), oldIndexPath(*old), indexPathOfRow(i), moved ? Type::Move : Type::Update});
  }

  std::vector<std::pair<int, const FetchedResultsSection*>> sectionDeletes, sectionInserts;
  // Sections are matched by name, so a section that kept its name but changed its count is not
  // reported.
  for (int i = 0; i < int(before.sections.size()); ++i)
    if (!newNames.contains(before.sections[size_t(i)].name)) sectionDeletes.push_back({i, &before.sections[size_t(i)]});
  for (int i = 0; i < int(sections_.size()); ++i)
    if (!oldNames.contains(sections_[size_t(i)].name)) sectionInserts.push_back({i, &sections_[size_t(i)]});

  if (!delegate_) return;
  if (deletes.empty() && inserts.empty() && moves.empty() && updates.empty() && sectionDeletes.empty() &&
      sectionInserts.empty())
    return;
  delegate_->controllerWillChangeContent(this);
  for (const auto& [index, section] : sectionDeletes) delegate_->controllerDidChangeSection(this, *section, index, Type::Delete);
  for (const auto& [index, section] : sectionInserts) delegate_->controllerDidChangeSection(this, *section, index, Type::Insert);
  // Deletes come first, then inserts, moves and updates, in the order the delegate's contract
  // states.
  for (const auto* list : {&deletes, &inserts, &moves, &updates})
    for (const auto& change : *list) delegate_->controllerDidChangeObject(this, change.object, change.from, change.type, change.to);
  delegate_->controllerDidChangeContent(this);
}

}  // namespace tidewell
