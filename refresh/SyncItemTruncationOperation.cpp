/*
 * Enforces the storage periods once per run. start posts a status line, reads both periods and
 * their cutoff days on the calling thread, then moves to the context's queue. There
 * applyStoragePeriods deletes unstarred read and unread articles dated up to each cutoff, releases
 * the held-back articles, recounts the touched feeds when running alone, saves and announces the
 * change. deleteItems and the release both record affected feeds through noteFeed and set
 * changesDetected_, which decides whether a save happens at all.
 */
#include "refresh/SyncItemTruncationOperation.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/MutationServices.h"
#include "refresh/SaveError.h"
#include "refresh/SearchIndexRemoval.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

#include <QTimeZone>

namespace tidewell {

SyncItemTruncationOperation::SyncItemTruncationOperation() = default;

SyncItemTruncationOperation::~SyncItemTruncationOperation() = default;

QDateTime SyncItemTruncationOperation::cutoffDay(qint64 days, const QDateTime& now) {
  // For days 7 the cutoff is the midnight that starts the day seven calendar days back, the same
  // whatever the hour of `now`; deletion takes articles dated at or before it.
  return now.date().addDays(-days).startOfDay(now.timeZone());
}

void SyncItemTruncationOperation::start() {
  if (!beginExecution()) return;
  NotificationCenter::defaultCenter().post(QString(SyncManager::syncStatusUpdateNotification),
                                           QStringLiteral("Applying storage period preferences…"));
  const qint64 readPeriod = Settings::shared().syncReadRemovalPeriod();
  const qint64 unreadPeriod = Settings::shared().syncUnreadRemovalPeriod();
  const QDateTime readCutoff = cutoffDay(readPeriod);
  const QDateTime unreadCutoff = cutoffDay(unreadPeriod);
  auto self = std::static_pointer_cast<SyncItemTruncationOperation>(shared_from_this());
  managedObjectContext()->perform([self, readPeriod, readCutoff, unreadPeriod, unreadCutoff] {
    // A cancel that came while waiting for the context has finished the operation already.
    if (self->isFinished()) return;
    self->applyStoragePeriods(readPeriod, readCutoff, unreadPeriod, unreadCutoff);
  });
}

void SyncItemTruncationOperation::applyStoragePeriods(qint64 readPeriod, const QDateTime& readCutoff,
                                                      qint64 unreadPeriod, const QDateTime& unreadCutoff) {
  // A period above kLongestPeriod switches its deletion off; 99998 days still deletes.
  if (readPeriod <= kLongestPeriod)
    deleteItems(fetchItems(QStringLiteral("starred == nil AND read != nil AND date <= %@"), {readCutoff}));
  if (unreadPeriod <= kLongestPeriod)
    deleteItems(fetchItems(QStringLiteral("starred == nil AND read == nil AND date <= %@"), {unreadCutoff}));
  // Held-back articles are set to sync -1 and count as a change even when nothing was deleted.
  for (Item* heldBack : fetchItems(QStringLiteral("sync == 3"), {})) {
    heldBack->setSync(-1);
    changesDetected_ = true;
    noteFeed(heldBack);
  }
  // Nothing deleted or released means no save and no notification.
  if (!changesDetected_) {
    finish();
    return;
  }

  ManagedObjectContext& context = *managedObjectContext();
  // Inside a chain the recount that follows counts every feed; alone, this step
  // counts the feeds it touched.
  if (standalone()) {
    for (const ObjectID& id : invalidatableObjectIDs_) {
      auto* feed = qobject_cast<Channel*>(context.existingObject(id));
      if (!feed) continue;
      feed->setUnread(StorageCommon::unreadCount(context, feed));
      feed->setStarred(StorageCommon::starredCount(context, feed));
    }
  }
  // A failed save ends with the save error and skips both the recount request and the
  // notification.
  if (std::optional<StoreError> error = context.save()) {
    finish(saveError(*error));
    return;
  }
  if (standalone() && !isCancelled()) {
    if (MutationServices* services = MutationServices::installed()) services->scheduleUnreadCountUpdate();
  }
  MainQueue::async([] { NotificationCenter::defaultCenter().post(QString(NotificationName::itemsUpdated)); });
  finish();
}

std::vector<Item*> SyncItemTruncationOperation::fetchItems(const QString& format, const QVariantList& arguments) {
  StoreError error;
  const std::vector<ManagedObject*> rows =
      managedObjectContext()->fetch(FetchRequest(Item::entity(), Predicate::fromFormat(format, arguments)), &error);
  std::vector<Item*> items;
  // A failed fetch yields no items, so that pass deletes or releases nothing.
  if (!error.message.isEmpty()) return items;
  items.reserve(rows.size());
  for (ManagedObject* row : rows) {
    if (auto* item = qobject_cast<Item*>(row)) items.push_back(item);
  }
  return items;
}

void SyncItemTruncationOperation::deleteItems(const std::vector<Item*>& items) {
  const QDateTime lastIndexDate =
      UserDefaults::standard().dateForKey(QStringLiteral("spotlightLastIndexDate")).value_or(QDateTime());
  QStringList indexedIdentifiers;
  for (Item* item : items) {
    const std::optional<QDateTime> created = item->created();
    // Only what the indexer has seen can be in the index.
    if (created && lastIndexDate.isValid() && *created <= lastIndexDate && item->identifier())
      indexedIdentifiers << *item->identifier();
    noteFeed(item);
    managedObjectContext()->deleteObject(item);
    changesDetected_ = true;
  }
  // The index is asked once per batch, even with an empty list.
  SearchIndexRemoval::installed().removeItems(indexedIdentifiers);
}

void SyncItemTruncationOperation::noteFeed(Item* item) {
  Channel* feed = item->itemChannel();
  if (!feed) return;
  const ObjectID id = feed->objectID();
  // A linear search keeps each feed once, in the order first met.
  if (std::find(invalidatableObjectIDs_.begin(), invalidatableObjectIDs_.end(), id) == invalidatableObjectIDs_.end())
    invalidatableObjectIDs_.push_back(id);
}

}  // namespace tidewell
