/*
 * Shows the controller's sectioned results as a flat Qt list model, placing rows through
 * FeedItemRowLayout. As the controller's delegate it gathers section and object changes into a
 * batch between the will-change and did-change calls, then turns that batch into Qt row removals,
 * insertions and data changes, or into a full reset when the batch cannot be mapped or is too
 * large. While it is not following changes it only marks itself stale and resets once following
 * resumes. Each applied change is bracketed by batchStarting and batchApplied, with rowsLeaving
 * sent before deleted rows go.
 */
#include "articles/FeedItemsModel.h"

#include "platform/objectstore/FetchedResultsController.h"
#include "store/Item.h"

#include <algorithm>

namespace tidewell {

namespace {

// Consecutive rows as (first, last) runs.
std::vector<std::pair<int, int>> runsOf(std::vector<int> rows) {
  // Sorting and dropping duplicates first lets a row named twice count once: rows 5, 3, 4, 4, 9
  // give the runs (3, 5) and (9, 9).
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<std::pair<int, int>> runs;
  for (int row : rows) {
    if (!runs.empty() && runs.back().second + 1 == row)
      runs.back().second = row;
    else
      runs.push_back({row, row});
  }
  return runs;
}

}  // namespace

FeedItemsModel::FeedItemsModel(QObject* parent) : QAbstractListModel(parent) {}

FeedItemsModel::~FeedItemsModel() {
  // The delegate is cleared only while it is still this model, so a delegate the controller has
  // taken on since is left in place.
  if (controller_ && controller_->delegate() == this) controller_->setDelegate(nullptr);
}

void FeedItemsModel::setController(FetchedResultsController* controller) {
  if (controller_ && controller_->delegate() == this) controller_->setDelegate(nullptr);
  controller_ = controller;
  if (controller_) controller_->setDelegate(this);
  // The model is reset even for a null controller, which leaves an empty layout.
  resetToController();
}

void FeedItemsModel::reload() {
  resetToController();
}

void FeedItemsModel::resetToController() {
  beginResetModel();
  layout_ = controller_ ? FeedItemRowLayout(controller_->sections()) : FeedItemRowLayout();
  rowCount_ = layout_.rowCount();
  // After a reset the layout matches the controller, so staleness and any half-gathered batch no
  // longer apply.
  stale_ = false;
  batch_ = {};
  endResetModel();
}

void FeedItemsModel::setFollowsChanges(bool follows) {
  if (follows_ == follows) return;
  follows_ = follows;
  // Changes skipped while not following are caught up by one reset when following resumes; turning
  // following off changes nothing yet.
  if (follows_ && stale_) resetToController();
}

int FeedItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rowCount_;
}

Item* FeedItemsModel::itemAt(int row) const {
  if (!controller_ || row < 0 || row >= rowCount_) return nullptr;
  // Deleted articles are answered from leavingObjects_ at their old rows, since the controller no
  // longer holds them.
  if (!leavingObjects_.isEmpty())
    if (const auto leaving = leavingObjects_.constFind(row); leaving != leavingObjects_.cend())
      return qobject_cast<Item*>(*leaving);
  const auto path = layout_.indexPathForRow(row);
  if (!path) return nullptr;
  return qobject_cast<Item*>(controller_->objectAtIndexPath(*path));
}

std::optional<int> FeedItemsModel::rowOf(const Item* item) const {
  if (!controller_ || !item) return std::nullopt;
  const auto path = controller_->indexPathForObject(item);
  if (!path) return std::nullopt;
  // The path is placed in layout_, which lags the controller while the model is stale.
  return layout_.rowForIndexPath(*path);
}

std::optional<FeedItemRow> FeedItemsModel::feedItemRow(int row) const {
  if (!controller_ || row < 0 || row >= rowCount_) return std::nullopt;
  if (layout_.isGroupRow(row)) {
    const int section = layout_.sectionOfRow(row);
    return FeedItemRow(nullptr, layout_.sections()[size_t(section)].name, true);
  }
  return FeedItemRow(itemAt(row), std::nullopt, false);
}

QVariant FeedItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount_) return {};
  const int row = index.row();
  const bool group = layout_.isGroupRow(row);
  switch (role) {
    case IsGroupRole:
      return group;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      if (group) {
        const int section = layout_.sectionOfRow(row);
        return section >= 0 ? layout_.sections()[size_t(section)].name : QString();
      }
      Item* item = itemAt(row);
      // An article without a title shows an empty string.
      return item ? item->title().value_or(QString()) : QString();
    }
    case ItemRole:
      return group ? QVariant() : QVariant::fromValue(static_cast<QObject*>(itemAt(row)));
    default:
      return {};
  }
}

Qt::ItemFlags FeedItemsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Heading rows are enabled but cannot be selected.
  if (layout_.isGroupRow(index.row())) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void FeedItemsModel::controllerWillChangeContent(FetchedResultsController*) {
  // Each change cycle starts from an empty batch.
  batch_ = {};
}

void FeedItemsModel::controllerDidChangeSection(FetchedResultsController*, const FetchedResultsSection&,
                                                int sectionIndex, ChangeType type) {
  // Only deleted and inserted sections are gathered; other section changes are ignored.
  if (type == ChangeType::Delete) batch_.deletedSections.push_back(sectionIndex);
  if (type == ChangeType::Insert) batch_.insertedSections.push_back(sectionIndex);
}

void FeedItemsModel::controllerDidChangeObject(FetchedResultsController*, ManagedObject* object,
                                               std::optional<IndexPath> indexPath, ChangeType type,
                                               std::optional<IndexPath> newIndexPath) {
  switch (type) {
    case ChangeType::Insert:
      if (newIndexPath) batch_.inserted.push_back(*newIndexPath);
      break;
    case ChangeType::Delete:
      if (indexPath) {
        batch_.deleted.push_back(*indexPath);
        // The deleted object is kept with its old path so its row can still show it while it
        // leaves.
        batch_.leaving.emplace_back(*indexPath, object);
      }
      break;
    case ChangeType::Move:
      // A move is applied as a removal at the old path and an insertion at the new one.
      if (indexPath) batch_.deleted.push_back(*indexPath);
      if (newIndexPath) batch_.inserted.push_back(*newIndexPath);
      break;
    case ChangeType::Update:
      // The new path is preferred because updated rows are placed in the layout after the change.
      if (newIndexPath || indexPath) batch_.updated.push_back(newIndexPath ? *newIndexPath : *indexPath);
      break;
  }
}

void FeedItemsModel::controllerDidChangeContent(FetchedResultsController*) {
  // While not following, the gathered changes are dropped and the model is marked stale for a
  // later reset.
  if (!follows_) {
    stale_ = true;
    batch_ = {};
    return;
  }
  emit batchStarting();
  // A stale layout no longer matches the old paths in the batch, so a reset is used instead.
  if (stale_) {
    resetToController();
    emit batchApplied({}, true);
    return;
  }
  applyBatch();
}

void FeedItemsModel::controllerDidFetchRemainingRows(FetchedResultsController*, bool onlyAppended) {
  // Anything other than rows appended to an up-to-date model goes through a full reset, or marks
  // the model stale while it is not following.
  if (!onlyAppended || stale_) {
    if (!follows_) {
      stale_ = true;
      return;
    }
    emit batchStarting();
    resetToController();
    emit batchApplied({}, true);
    return;
  }
  emit batchStarting();
  // The rows shown keep their places, so the rest go in after them as one run, however
  // many there are, and the selection and scroll position stay.
  const FeedItemRowLayout after(controller_->sections());
  if (after.rowCount() > rowCount_) {
    beginInsertRows({}, rowCount_, after.rowCount() - 1);
    layout_ = after;
    rowCount_ = layout_.rowCount();
    endInsertRows();
  } else {
    layout_ = after;
  }
  emit batchApplied({}, false);
}

void FeedItemsModel::applyBatch() {
  // The batch is taken and batch_ is left empty in one step.
  const Batch batch = std::exchange(batch_, {});
  const FeedItemRowLayout after(controller_ ? controller_->sections() : std::vector<FetchedResultsSection>());
  // Sections keep their relative order and unchanged articles theirs, so removing
  // the old rows from the bottom up and inserting the new ones from the top down
  // gives the new list.
  std::vector<int> removed, inserted, updated;
  bool mappable = true;
  for (int section : batch.deletedSections) {
    const auto row = layout_.groupRowOfSection(section);
    // Removed rows are placed in the old layout_ and inserted rows in the new one; any path either
    // cannot place makes the batch unmappable.
    row ? removed.push_back(*row) : void(mappable = false);
  }
  for (const IndexPath& path : batch.deleted) {
    const auto row = layout_.rowForIndexPath(path);
    row ? removed.push_back(*row) : void(mappable = false);
  }
  for (int section : batch.insertedSections) {
    const auto row = after.groupRowOfSection(section);
    row ? inserted.push_back(*row) : void(mappable = false);
  }
  for (const IndexPath& path : batch.inserted) {
    const auto row = after.rowForIndexPath(path);
    row ? inserted.push_back(*row) : void(mappable = false);
  }
  for (const IndexPath& path : batch.updated)
    if (const auto row = after.rowForIndexPath(path)) updated.push_back(*row);
  const auto removedRuns = runsOf(removed);
  const auto insertedRuns = runsOf(inserted);
  int removedCount = 0, insertedCount = 0;
  for (const auto& run : removedRuns) removedCount += run.second - run.first + 1;
  for (const auto& run : insertedRuns) insertedCount += run.second - run.first + 1;
  // The counts must add up: 10 old rows with 2 removed and 3 inserted must give 11 new rows, else
  // the batch is reset.
  mappable = mappable && layout_.rowCount() - removedCount + insertedCount == after.rowCount();
  // Batches reaching kBatchLimit removals, or insertions plus updates, are reset rather than
  // applied row by row.
  if (!mappable || removedCount >= kBatchLimit || insertedCount + int(updated.size()) >= kBatchLimit) {
    resetToController();
    emit batchApplied({}, true);
    return;
  }
  // Leaving rows are numbered in the old layout, before any removal shifts them.
  if (!batch.leaving.empty() || !batch.deletedSections.empty()) {
    QList<int> leaving;
    for (int section : batch.deletedSections)
      if (const auto row = layout_.groupRowOfSection(section)) leaving << *row;
    for (const auto& [path, object] : batch.leaving)
      if (const auto row = layout_.rowForIndexPath(path)) {
        leaving << *row;
        leavingObjects_.insert(*row, object);
      }
    std::sort(leaving.begin(), leaving.end());
    // The controller already holds the new rows: until they are applied, the leaving
    // rows answer their own articles.
    emit rowsLeaving(leaving);
    // The leaving objects are answered only while rowsLeaving is being emitted.
    leavingObjects_.clear();
  }
  // Removing from the bottom up keeps the row numbers of the runs above still valid.
  for (auto run = removedRuns.rbegin(); run != removedRuns.rend(); ++run) {
    beginRemoveRows({}, run->first, run->second);
    rowCount_ -= run->second - run->first + 1;
    endRemoveRows();
  }
  layout_ = after;
  // Insertions go top down, in the new layout's numbering.
  for (const auto& run : insertedRuns) {
    beginInsertRows({}, run.first, run.second);
    rowCount_ += run.second - run.first + 1;
    endInsertRows();
  }
  // This brings rowCount_ back to the layout's count, which the check above already made it equal.
  rowCount_ = layout_.rowCount();
  QList<int> changed;
  for (const auto& run : runsOf(updated)) {
    emit dataChanged(index(run.first), index(run.second));
    for (int row = run.first; row <= run.second; ++row) changed << row;
  }
  // The list handed to batchApplied holds the updated rows, then the inserted ones.
  for (const auto& run : insertedRuns)
    for (int row = run.first; row <= run.second; ++row) changed << row;
  emit batchApplied(changed, false);
}

}  // namespace tidewell
