#include "mutations/MutationAdhocDownloadOperation.h"

#include "mutations/MutationManager.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "refresh/SyncDownloadOperation.h"
#include "refresh/SyncJSONFeedOperation.h"
#include "store/Channel.h"

namespace tidewell {

MutationAdhocDownloadOperation::MutationAdhocDownloadOperation(QString channelGuid, QDateTime startDate)
    : channelGuid_(std::move(channelGuid)), startDate_(std::move(startDate)) {}

MutationAdhocDownloadOperation::~MutationAdhocDownloadOperation() = default;

std::shared_ptr<SyncDownloadBaseOperation> MutationAdhocDownloadOperation::makeDownload(Channel* feed,
                                                                                      const QDateTime& startDate) {
  using Manager = SyncDownloadManagerOperation;
  const QString type = feed->type().value_or(QString());
  if (type == QLatin1String("json")) return std::make_shared<SyncJSONFeedOperation>(feed, startDate, UpdatePolicy::always);
  if (type == QLatin1String("mastodon")) {
    const Manager::DownloadFactory mastodon = Manager::downloadFactory(Manager::SourceKind::mastodon);
    return mastodon ? mastodon(feed, startDate, UpdatePolicy::always) : nullptr;
  }
  if (Manager::isRedditListing(feed->url().value_or(QString()))) {
    if (const Manager::DownloadFactory reddit = Manager::downloadFactory(Manager::SourceKind::reddit))
      return reddit(feed, startDate, UpdatePolicy::always);
  }
  return std::make_shared<SyncDownloadOperation>(feed, startDate, UpdatePolicy::always);
}

void MutationAdhocDownloadOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { run(); });
}

void MutationAdhocDownloadOperation::run() {
  ManagedObjectContext& context = *managedObjectContext();
  Channel* feed = MutationManager::fetchChannel(channelGuid_, &context);
  if (!feed) return finish();
  // The icon lookup gives up on a feed after a few attempts; a reload asks again.
  feed->setIconRetrievals(0);
  download_ = makeDownload(feed, startDate_);
  if (!download_) return finish();
  download_->setManagedObjectContext(&context);
  // The queue holds this operation until it finishes; the download must not keep it
  // alive beyond that.
  std::weak_ptr<Operation> weakSelf = shared_from_this();
  download_->setCompletionBlock([weakSelf] {
    if (auto self = std::static_pointer_cast<MutationAdhocDownloadOperation>(weakSelf.lock())) self->finish();
  });
  download_->start();
}

}  // namespace tidewell
