/*
 * Downloads a Mastodon account's statuses into its feed through a chain of hops. start hands
 * loadStatuses to the object context, loadStatuses asks the client using the feed's settings, and
 * the answer comes back through handleStatusesResult, which returns to the context for
 * mergeStatuses. Each hop captures a shared pointer to the operation so it stays alive until the
 * callback runs, and checks for cancellation or a finished state before working. mergeStatuses
 * inserts articles only for statuses not yet stored, then moves the feed's marker and completes
 * the download.
 */
#include "sources/SyncMastodonOperation.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "sources/MastodonDate.h"
#include "sources/MastodonStatusArticle.h"
#include "store/Channel.h"
#include "store/ChannelConfig.h"

namespace tidewell {

namespace {

// What the feed takes from the newest usable status of an answer.
struct FeedMarker {
  // The status id that becomes the feed's latest, which loadStatuses passes as the since id next
  // time unless the policy is always.
  QString latest;
  // The account's avatar address, stored as the feed's icon.
  QString icon;
};

}  // namespace

SyncMastodonOperation::SyncMastodonOperation(Channel* channel, QDateTime startDate, UpdatePolicy updatePolicy)
    : SyncDownloadBaseOperation(channel, std::move(startDate), updatePolicy) {}

SyncMastodonOperation::~SyncMastodonOperation() = default;

void SyncMastodonOperation::start() {
  // When beginExecution refuses, nothing is scheduled.
  if (!beginExecution()) return;
  auto self = std::static_pointer_cast<SyncMastodonOperation>(shared_from_this());
  managedObjectContext()->perform([self] { self->loadStatuses(); });
}

void SyncMastodonOperation::loadStatuses() {
  if (isFinished()) return;  // cancelled while waiting for the context
  const ChannelConfig config = channel()->channelConfig();
  // With the always policy no since id is sent; otherwise the feed's stored latest id is passed as
  // the since id.
  const std::optional<QString> sinceID =
      updatePolicy() == UpdatePolicy::always ? std::nullopt : channel()->latest();
  // A missing server, identifier or feed title ends the operation with an error before any request
  // is made.
  if (!config.mastodonServer || !config.mastodonIdentifier || !channel()->title()) {
    finish(invalidChannelError());
    return;
  }
  // A client set on the operation takes precedence over the shared one, here and in mergeStatuses.
  MastodonCommon* client = client_.load();
  if (!client) client = &MastodonCommon::shared();
  auto self = std::static_pointer_cast<SyncMastodonOperation>(shared_from_this());
  // Replies and boosts count as included when the feed's config leaves them unset.
  client->fetchAccountStatuses(*config.mastodonServer, *config.mastodonIdentifier,
                               config.mastodonReplies.value_or(true), config.mastodonBoosts.value_or(true),
                               sinceID, [self](ClientResult<MastodonCommon::Statuses> result) {
                                 self->handleStatusesResult(std::move(result));
                               });
}

void SyncMastodonOperation::handleStatusesResult(ClientResult<MastodonCommon::Statuses> result) {
  // A failed request finishes with its error; a cancelled operation finishes without one, and
  // nothing is merged.
  if (!result) {
    finish(toError(result.error()));
    return;
  }
  if (isCancelled()) {
    finish();
    return;
  }
  auto self = std::static_pointer_cast<SyncMastodonOperation>(shared_from_this());
  // The statuses are moved into the closure, and the finished check is repeated because the
  // operation may end while waiting for the context.
  managedObjectContext()->perform([self, statuses = std::move(result).value()] {
    if (self->isFinished()) return;
    self->mergeStatuses(statuses);
  });
}

void SyncMastodonOperation::mergeStatuses(const MastodonCommon::Statuses& statuses) {
  // Every status with an address is registered through addNewGuid before any lookup or insertion,
  // including statuses skipped later for an unparseable date.
  for (const MastodonStatus::Shared& status : statuses) {
    if (status->url && !status->url->isEmpty()) addNewGuid(*status->url);
  }

  ManagedObjectContext& context = *managedObjectContext();
  const MastodonCommon& client = client_.load() ? *client_.load() : MastodonCommon::shared();
  std::optional<FeedMarker> marker;
  for (const MastodonStatus::Shared& status : statuses) {
    if (!status->url || status->url->isEmpty()) continue;
    const std::optional<QDateTime> date = parseMastodonDate(status->createdAt);
    if (!date) continue;
    // The marker comes from the first status, in answer order, that has an address and a parseable
    // date; later statuses do not change it.
    if (!marker) marker = FeedMarker{status->id, status->account.avatar};
    // Without the feed's items the run ends without completing the download or moving the marker.
    if (!items()) {
      finish();
      return;
    }
    if (!references(*status->url).empty()) continue;  // stored articles are never changed here
    // Cancellation is checked before each insertion; a cancelled run stops there, leaves the
    // marker unmoved and does not complete the download.
    if (isCancelled()) {
      finish();
      return;
    }
    MastodonStatusArticle::insert(context, channel(), *status, *date, syncValue(*date),
                                  client.renderStatusHTML(*status, true));
  }

  // When no status was usable, the feed's latest and icon stay as they were.
  if (marker) {
    channel()->setLatest(marker->latest);
    channel()->setIcon(marker->icon);
    const std::optional<qint64> sync = channel()->sync();
    // An absent or negative sync is left alone; otherwise it is reset to 0 and the feed's modified
    // time and date are set to now.
    if (sync && *sync >= 0) {
      const QDateTime now = QDateTime::currentDateTimeUtc();
      channel()->setSync(0);
      channel()->setModified(now);
      channel()->setDate(now);
    }
  }
  completeDownload();
}

qint64 SyncMastodonOperation::syncValue(const QDateTime& date) {
  // Under the always policy, or for a status dated today, the value is -1 and showable news is
  // flagged.
  if (updatePolicy() == UpdatePolicy::always || isToday(date)) {
    setShowableNewsDetected();
    return -1;
  }
  // Older statuses wait out of the lists until the truncation at the end of the run.
  return 3;
}

}  // namespace tidewell
