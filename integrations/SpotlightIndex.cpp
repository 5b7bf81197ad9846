/*
 * Wraps one search index for removals and queues indexing runs. Removal failures are only logged.
 * removeAll() stops queued runs before clearing the index and the stored progress, so the next run
 * offers every article again.
 */
#include "integrations/SpotlightIndex.h"

#include "integrations/MutationSpotlightIndexOperation.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/searchindex/SearchableIndex.h"
#include "refresh/SyncManager.h"

#include <QLoggingCategory>

namespace tidewell {

namespace {

Q_LOGGING_CATEGORY(removalLog, "tidewell.integrations.index")

void logFailure(const std::optional<Error>& error) {
  if (error) qCWarning(removalLog) << "Search index removal failed:" << error->localizedDescription;
}

}  // namespace

std::shared_ptr<SearchableIndex> SpotlightIndex::shared() {
  // Created once, on the first call, and shared by every later caller.
  static const std::shared_ptr<SearchableIndex> index = std::make_shared<SearchableIndex>();
  return index;
}

SpotlightIndex::SpotlightIndex(std::shared_ptr<SearchableIndex> index)
    : index_(index ? std::move(index) : shared()) {}

void SpotlightIndex::removeItems(const QStringList& identifiers) {
  // An empty list is not sent to the index at all, and neither is an empty domain below.
  if (!identifiers.isEmpty()) index_->deleteSearchableItems(identifiers, logFailure);
}

void SpotlightIndex::removeDomain(const QString& domainIdentifier) {
  if (!domainIdentifier.isEmpty())
    index_->deleteSearchableItemsWithDomainIdentifiers({domainIdentifier}, logFailure);
}

void SpotlightIndex::removeAll() {
  OperationQueue& queue = SyncManager::shared().indexQueue();
  // Cancel, then wait, so that no running operation can add items or store its progress after the
  // deletion below.
  queue.cancelAllOperations();
  queue.waitUntilAllOperationsAreFinished();
  index_->deleteAllSearchableItems(logFailure);
  UserDefaults& defaults = UserDefaults::standard();
  // With both keys gone, the next run starts from the beginning and offers every stored article.
  defaults.removeObjectForKey(MutationSpotlightIndexOperation::lastIndexDateKey());
  defaults.removeObjectForKey(MutationSpotlightIndexOperation::lastIndexRowKey());
}

void SpotlightIndex::indexNewArticles() {
  // The operation is built with a null index, so it indexes into the shared index, whatever index_
  // this object holds.
  SyncManager::shared().indexQueue().addOperation(std::make_shared<MutationSpotlightIndexOperation>());
}

}  // namespace tidewell
