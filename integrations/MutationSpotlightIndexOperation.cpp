/*
 * Adds the store's articles to the search index in runs that resume from a cursor kept in user
 * defaults: the creation date and row id of the last article indexed. start checks that indexing
 * is available, and fetchItems collects up to fetchLimit articles after the cursor on the
 * operation's context. indexBatch then hands them to the index in batches of batchSize, with each
 * next batch queued again on the context. finishFinalBatch sends the rest, and only then moves the
 * cursor.
 */
#include "integrations/MutationSpotlightIndexOperation.h"

#include "integrations/SpotlightIndex.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/searchindex/SearchableIndex.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Settings.h"

#include <QLoggingCategory>

namespace tidewell {

namespace {

Q_LOGGING_CATEGORY(indexLog, "tidewell.integrations.index")

QDateTime distantPast() {
  // Fallback start date for a run with no stored cursor.
  return QDateTime::fromMSecsSinceEpoch(-62135596800000LL, Qt::UTC);
}

}  // namespace

QString MutationSpotlightIndexOperation::lastIndexDateKey() {
  return QStringLiteral("spotlightLastIndexDate");
}
QString MutationSpotlightIndexOperation::lastIndexRowKey() {
  return QStringLiteral("spotlightLastIndexRow");
}

MutationSpotlightIndexOperation::MutationSpotlightIndexOperation(std::shared_ptr<SearchableIndex> index)
    : index_(index ? std::move(index) : SpotlightIndex::shared()),
      includeImage_(UserDefaults::standard().boolForKey(QStringLiteral("spotlightIncludeImages"))) {
  setName(QStringLiteral("MutationSpotlightIndexOperation"));
}

MutationSpotlightIndexOperation::~MutationSpotlightIndexOperation() = default;

void MutationSpotlightIndexOperation::start() {
  if (!beginExecution()) return;
  if (!index_->isIndexingAvailable()) {
    qCWarning(indexLog) << "Spotlight is not available on this device";
    finish();
    return;
  }
  // The fetch runs on the context's queue; self keeps the operation alive until it does.
  managedObjectContext()->perform([this, self = shared_from_this()] { fetchItems(); });
}

// The articles after the cursor in (created, row) order: first those that share the
// cursor's creation date and come after its row, then the later ones.
void MutationSpotlightIndexOperation::fetchItems() {
  UserDefaults& defaults = UserDefaults::standard();
  const QDateTime startDate = defaults.dateForKey(lastIndexDateKey()).value_or(distantPast());
  // The row part is used only when a date is stored; without one the same-date pass is skipped.
  const qint64 startRow =
      defaults.dateForKey(lastIndexDateKey()) ? defaults.integerForKey(lastIndexRowKey()) : 0;
  ManagedObjectContext* context = managedObjectContext();
  StoreError error;
  std::vector<ManagedObject*> fetched;
  // Example: a cursor of date D and row 40, with same-date articles at rows 38, 41 and 45, keeps
  // 41 and 45; the later pass may then take fetchLimit minus 2 more.
  if (startRow > 0) {
    FetchRequest sameDate(Item::entity(),
                          Predicate::fromFormat(QStringLiteral("created == %@"), {startDate}));
    for (ManagedObject* object : context->fetch(sameDate, &error))
      if (object->objectID().rowID() > startRow && fetched.size() < size_t(fetchLimit))
        fetched.push_back(object);
    if (!error.message.isEmpty()) {
      finish();
      return;
    }
  }
  if (fetched.size() < size_t(fetchLimit)) {
    FetchRequest later(Item::entity(), Predicate::fromFormat(QStringLiteral("created > %@"), {startDate}),
                       {SortDescriptor(QStringLiteral("created"))});
    later.fetchLimit = fetchLimit - int(fetched.size());
    const auto objects = context->fetch(later, &error);
    if (!error.message.isEmpty()) {
      finish();
      return;
    }
    fetched.insert(fetched.end(), objects.begin(), objects.end());
  }
  if (fetched.empty()) {
    finish();
    return;
  }
  // Objects that are not Item are dropped here.
  for (ManagedObject* object : fetched)
    if (auto* item = qobject_cast<Item*>(object)) items_.push_back(item);
  indexNextBatchLater(0);
}

void MutationSpotlightIndexOperation::indexNextBatchLater(int start) {
  managedObjectContext()->perform([this, self = shared_from_this(), start] {
    // A batch queued after the operation has finished does nothing.
    if (isFinished()) return;
    indexBatch(start);
  });
}

void MutationSpotlightIndexOperation::indexBatch(int start) {
  std::vector<SearchableItem> batch;
  // Articles that give no searchable item are skipped without counting toward the batch, so a
  // batch sent from this loop holds batchSize entries and ends at the position of its last
  // article.
  for (int position = start; position < int(items_.size()); ++position) {
    if (auto searchable = makeSearchableItem(items_[size_t(position)]))
      batch.push_back(std::move(*searchable));
    if (int(batch.size()) < batchSize) continue;
    index_->beginIndexBatch();
    index_->indexSearchableItems(batch);
    // The position goes to the index as client state; the next batch starts just after it, and
    // batches sent from here do not move the stored cursor.
    index_->endIndexBatch(QByteArray::number(position), [this, position](const std::optional<Error>& error) {
      if (error)
        finish(error);
      else if (isCancelled())
        finish();
      else
        indexNextBatchLater(position + 1);
    });
    return;
  }
  // Fewer than batchSize entries remain, possibly none, and they go to finishFinalBatch.
  finishFinalBatch(std::move(batch));
}

void MutationSpotlightIndexOperation::finishFinalBatch(std::vector<SearchableItem> batch) {
  if (isCancelled()) {
    finish();
    return;
  }
  index_->beginIndexBatch();
  index_->indexSearchableItems(batch);
  std::optional<Error> failure;
  // The client state here is the count of articles fetched in the run.
  index_->endIndexBatch(QByteArray::number(qsizetype(items_.size())),
                        [&failure](const std::optional<Error>& error) { failure = error; });
  // The cursor moves only past what the index holds, so a failed last batch is offered again.
  if (failure) {
    finish(failure);
    return;
  }
  // A run that found fewer articles than it may take has caught up with the store.
  if (items_.size() < size_t(fetchLimit)) index_->finishIndexing();
  Item* last = items_.back();
  // An article with no creation date leaves the cursor where it was.
  if (const auto created = last->created()) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(*created, lastIndexDateKey());
    defaults.setObject(last->objectID().rowID(), lastIndexRowKey());
  }
  finish();
}

std::optional<SearchableItem> MutationSpotlightIndexOperation::makeSearchableItem(Item* item) const {
  Channel* feed = item->itemChannel();
  const std::optional<QString> identifier = item->identifier();
  const std::optional<QString> title = item->title();
  // Articles lacking a feed, identifier or title, or whose feed has no guid, are left out; once
  // the operation is cancelled, every article is left out.
  if (!feed || !identifier || !title) return std::nullopt;
  const std::optional<QString> feedGuid = feed->guid();
  if (!feedGuid || isCancelled()) return std::nullopt;

  SearchableItem searchable;
  searchable.uniqueIdentifier = *identifier;
  // The feed guid serves as both the domain and the container identifier, grouping entries by
  // feed.
  searchable.domainIdentifier = *feedGuid;
  SearchableItemAttributeSet& attributes = searchable.attributeSet;
  attributes.identifier = *identifier;
  attributes.title = *title;
  attributes.contentDescription = item->summary();
  attributes.contentCreationDate = item->date();
  attributes.originalSource = item->related();
  attributes.addedDate = item->date();
  if (const auto author = item->author()) attributes.authorNames = {*author};
  if (const auto link = item->link()) {
    const QUrl url(*link, QUrl::StrictMode);
    // Only a valid absolute link becomes the entry's address.
    if (url.isValid() && !url.isRelative()) attributes.url = url;
  }
  attributes.containerTitle = feed->title();
  attributes.containerIdentifier = *feedGuid;
  // Feeds with no type show as "RSS".
  attributes.containerDisplayName = feed->type().value_or(QStringLiteral("RSS"));
  if (includeImage_) attributes.cameraOwner = item->poster();
  return searchable;
}

}  // namespace tidewell
