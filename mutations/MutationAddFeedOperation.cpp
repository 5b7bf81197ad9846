/*
 * Adds a feed in stages. run checks the request on the calling thread. insertFeed rejects a
 * duplicate address and stores the feed on the context queue. uploadToCloud checks the iCloud
 * account. uploadChannelRecord copies the feed and its folder into records and saves them.
 * markFeedSynced then sets sync to 1. Each path ends in one call to finish, and each callback
 * captures a shared pointer that keeps the operation alive across threads.
 */
#include "mutations/MutationAddFeedOperation.h"

#include "mutations/MutationAdhocDownloadOperation.h"
#include "mutations/MutationCloudServices.h"
#include "mutations/MutationFeedback.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "refresh/SyncItemTruncationOperation.h"
#include "refresh/SyncManager.h"
#include "store/AddressFunctions.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/ChannelConfig.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "store/TextFunctions.h"

#include <algorithm>

namespace tidewell {

namespace {

const QString kDefaultFolder = QStringLiteral("Subscriptions");
const QString kTryAnother = QStringLiteral("Please try another feed.");

// A new feed joins its folder at the end, after every feed already there: with the
// first place it would tie with the folder's first feed and fall between two of them
// by its title. No other feed is renumbered, so no other record changes.
qint64 positionAfterLastFeed(const Category& folder) {
  // Positions 0 and 4 plus one with no value (read as 0) give 5; an empty folder gives 0.
  qint64 next = 0;
  for (const Channel* feed : folder.categoryChannels())
    next = std::max(next, feed->position().value_or(0) + 1);
  return next;
}

// The Mastodon client's own refusal of a request that lacks its server or account.
Error invalidParameters() {
  constexpr int kInvalidParameters = 4;
  return Error(QStringLiteral("MastodonClient"), kInvalidParameters,
               QStringLiteral("One or more parameters are incorrect or missing"));
}

std::optional<QString> presentText(const std::optional<QString>& text) {
  // An empty string counts as none, so the feed stores no icon or website rather than an empty
  // one.
  return text && !text->isEmpty() ? text : std::nullopt;
}

}  // namespace

// A categoryGuid made only of blanks becomes the default folder; any other categoryGuid is kept as
// given, untrimmed.
MutationAddFeedOperation::MutationAddFeedOperation(QString title, QString url, QString summary,
                                                   QString categoryGuid, std::optional<QString> icon,
                                                   std::optional<QString> website, FeedType type,
                                                   bool authenticated, std::optional<QString> server,
                                                   std::optional<QString> id)
    : title_(MutationSteps::cleanTitle(title)),
      url_(url.trimmed()),
      summary_(std::move(summary)),
      categoryGuid_(categoryGuid.trimmed().isEmpty() ? kDefaultFolder : std::move(categoryGuid)),
      icon_(presentText(icon)),
      website_(presentText(website)),
      type_(type),
      authenticated_(authenticated),
      server_(std::move(server)),
      id_(std::move(id)) {}

MutationAddFeedOperation::~MutationAddFeedOperation() = default;

QString MutationAddFeedOperation::typeName(FeedType type) {
  switch (type) {
    case FeedType::rss:
      return QStringLiteral("rss");
    case FeedType::twitter:
      return QStringLiteral("twitter");
    case FeedType::json:
      return QStringLiteral("json");
    case FeedType::mastodon:
      return QStringLiteral("mastodon");
  }
  // Reached only for a value outside the listed cases, which is then stored as rss.
  return QStringLiteral("rss");
}

QString MutationAddFeedOperation::channelGuid() const {
  return channelGuid_;
}

void MutationAddFeedOperation::start() {
  if (!beginExecution()) return;
  run();
}

void MutationAddFeedOperation::run() {
  // A Mastodon source needs both values for its config below. Without them it finishes with an
  // error and posts nothing to the sheet.
  if (type_ == FeedType::mastodon && (!server_ || !id_)) return finish(invalidParameters());
  if (title_.isEmpty() || url_.isEmpty())
    return refuse(QStringLiteral("Title and URL are mandatory fields"), kTryAnother);
  if (!StorageCommon::isSourceAddress(url_))
    return refuse(QStringLiteral("Invalid URL detected"),
                  QStringLiteral("URL's must start with 'http:', 'https:', '@' or '#'"));
  // The checks above need no store, so only the insertion goes to the context queue.
  managedObjectContext()->perform([this, self = shared_from_this()] { insertFeed(); });
}

void MutationAddFeedOperation::refuse(const QString& message, const QString& information) {
  // The sheet gets the refusal, and the operation finishes without an error.
  MutationSteps::post(MutationFeedback::feedMutationFeedBack, MutationSteps::refusal(message, information));
  finish();
}

void MutationAddFeedOperation::insertFeed() {
  ManagedObjectContext& context = *managedObjectContext();
  FetchRequest request(Channel::entity(), Predicate::fromFormat(QStringLiteral("url == %@"), {url_}));
  StoreError countError;
  // A negative count means the count failed, and countError carries the reason.
  const qint64 subscribed = context.count(request, &countError);
  if (subscribed < 0) return finish(saveError(countError));
  if (subscribed > 0) return refuse(QStringLiteral("You're already subscribed to this feed"), kTryAnother);
  request.predicate = Predicate::fromFormat(QStringLiteral("system == 0"));
  // A failed count here reads as 0.
  const qint64 feeds = std::max<qint64>(context.count(request), 0);
  request.predicate =
      Predicate::fromFormat(QStringLiteral("system == 0 AND (refreshed == 1 OR refreshed == nil)"));
  // A feed whose refreshed flag was never set counts as notifying.
  const qint64 notifyingFeeds = std::max<qint64>(context.count(request), 0);

  OwnChanges changes(context);
  StoreError folderError;
  Category* folder =
      StorageCommon::findOrCreateCategory(context, categoryGuid_, false, 0, true, &folderError);
  // When no folder comes back, the changes are reverted before finishing with the folder error.
  if (!folder) {
    changes.revert();
    return finish(saveError(folderError));
  }
  const QDateTime now = QDateTime::currentDateTimeUtc();
  auto* feed = context.insertNewObject<Channel>(Channel::entity());
  feed->setTitle(title_);
  feed->setUrl(url_);
  // The guid is derived from the address, and the count above has already rejected that address,
  // so no stored feed has it.
  feed->setGuid(md5Hex(url_));
  feed->setWebsite(website_);
  feed->setIcon(icon_);
  feed->setSummary(summary_);
  feed->setCreated(now);
  feed->setModified(now);
  feed->setSmart(false);
  feed->setSystem(false);
  feed->setPosition(positionAfterLastFeed(*folder));
  // -1 means not yet uploaded; the iCloud steps below move it to 1.
  feed->setSync(-1);
  feed->setAuthentication(authenticated_ ? 1 : 0);
  feed->setType(typeName(type_));
  // New articles of a new feed are announced like those of the others, unless the
  // user has turned that off for some feed already.
  feed->setRefreshed(feeds == notifyingFeeds);
  if (type_ == FeedType::mastodon) {
    ChannelConfig config;
    config.mastodonServer = server_;
    config.mastodonIdentifier = id_;
    feed->setChannelConfig(config);
  }
  feed->setChannelCategory(folder);

  // On a failed save the sheet gets a false result with the store's message, and the operation
  // finishes with the error.
  if (const std::optional<StoreError> error = changes.save()) {
    MutationSteps::postOnMainQueue(
        MutationFeedback::feedMutationFeedBack,
        {{MutationFeedback::resultKey, false}, {MutationFeedback::messageKey, error->message}});
    return finish(saveError(*error));
  }
  // channelGuid_ is set only after a successful save, so it stays empty on every failure above.
  channelGuid_ = *feed->guid();
  logIfEnabled(QStringLiteral("Channel ") + title_ + QStringLiteral(" has been saved to local database"));
  MutationSteps::postOnMainQueue(MutationFeedback::feedMutationFeedBack,
                                 {{MutationFeedback::resultKey, true}});
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  uploadToCloud(channelGuid_);
}

void MutationAddFeedOperation::uploadToCloud(const QString& channelGuid) {
  MutationCloudServices* cloud = MutationCloudServices::installed();
  // Without iCloud sync (off, or not here yet) the feed waits at -1 for the feed
  // upload of a sync.
  if (!Settings::shared().defaultUseCloudKit() || !cloud) return followUpAndFinish(channelGuid);
  std::shared_ptr<Operation> self = shared_from_this();
  // The answer arrives on another thread. An error or a missing account finishes with that error,
  // but the follow-up download is still queued.
  cloud->accountStatus([this, self, channelGuid](const std::optional<Error>& error, bool available) {
    if (error) return followUpAndFinish(channelGuid, error);
    if (!available) return followUpAndFinish(channelGuid, SyncManager::shared().noValidiCloudAccount());
    uploadChannelRecord(channelGuid);
  });
}

void MutationAddFeedOperation::uploadChannelRecord(const QString& channelGuid) {
  MutationCloudServices* cloud = MutationCloudServices::installed();
  if (!cloud) return followUpAndFinish(channelGuid);
  std::optional<MutationCloudServices::FeedRecord> feedRecord;
  std::optional<MutationCloudServices::FolderRecord> folderRecord;
  // The records are filled on the context queue before this thread goes on. A missing feed,
  // address, folder or folder guid leaves both records empty.
  managedObjectContext()->performAndWait([&] {
    Channel* feed = MutationManager::fetchChannel(channelGuid, managedObjectContext());
    if (!feed || !feed->url()) return;
    Category* folder = feed->channelCategory();
    if (!folder || !folder->guid()) return;
    folderRecord = MutationCloudServices::FolderRecord{
        *folder->guid(), folder->title().value_or(*folder->guid()), folder->position().value_or(0),
        folder->created(), folder->modified()};
    feedRecord = MutationCloudServices::FeedRecord{
        channelGuid,      *feed->url(),       feed->title(),
        feed->website(),  feed->icon(),       feed->summary(),
        feed->type(),     feed->position(),   feed->authentication(),
        feed->modified(), folderRecord->guid, feed->config().value_or(QByteArray())};
  });
  // folderRecord is set only together with feedRecord, so this test covers both.
  if (!folderRecord) {
    logIfEnabled(QStringLiteral("Channel does not have a category"));
    return followUpAndFinish(channelGuid);
  }
  std::shared_ptr<Operation> self = shared_from_this();
  cloud->saveNewFeedRecord(
      *feedRecord, *folderRecord, [this, self, channelGuid](const std::optional<Error>& error) {
        // A failed upload leaves the feed at -1 and finishes with the iCloud error.
        if (error) {
          StorageCommon::log(QStringLiteral("Error occurred while uploading a new channel: ") +
                             error->localizedDescription);
          logIfEnabled(QStringLiteral("Failed to add new record to the sync database for channel ") +
                       channelGuid);
          return followUpAndFinish(channelGuid, error);
        }
        logIfEnabled(QStringLiteral("Successfully stored channel ") + channelGuid +
                     QStringLiteral(" in the sync database"));
        // The save answers off the context queue, so the store change goes back through perform.
        managedObjectContext()->perform([this, self, channelGuid] { markFeedSynced(channelGuid); });
      });
}

void MutationAddFeedOperation::markFeedSynced(const QString& channelGuid) {
  ManagedObjectContext& context = *managedObjectContext();
  Channel* feed = MutationManager::fetchChannel(channelGuid, &context);
  // A feed deleted meanwhile finishes without error and without the follow-up.
  if (!feed) return finish();
  OwnChanges changes(context);
  feed->setSync(1);
  if (const std::optional<StoreError> error = changes.save()) {
    logIfEnabled(QStringLiteral("Failed to update channel ") + title_ +
                 QStringLiteral(" to status 'synced'"));
    return followUpAndFinish(channelGuid, saveError(*error));
  }
  logIfEnabled(QStringLiteral("Updated internal status to synced for channel ") + title_);
  MutationSteps::queueChannelUpload();
  followUpAndFinish(channelGuid);
}

void MutationAddFeedOperation::followUpAndFinish(const QString& channelGuid,
                                                 const std::optional<Error>& error) {
  if (!SyncManager::shared().syncing()) queueFollowUp(channelGuid);
  finish(error);
}

void MutationAddFeedOperation::queueFollowUp(const QString& channelGuid) {
  // An empty guid, meaning nothing was stored, queues nothing.
  if (channelGuid.isEmpty()) return;
  OperationQueue& queue = SyncManager::shared().syncQueue();
  auto download =
      std::make_shared<MutationAdhocDownloadOperation>(channelGuid, StorageCommon::removalCutoffDate());
  auto truncation = std::make_shared<SyncItemTruncationOperation>();
  truncation->setStandalone(true);
  // The dependencies fix the order: download, then truncation, then the archive upload.
  truncation->addDependency(download);
  truncation->setCompletionBlock([] { MutationSteps::postOnMainQueue(NotificationName::itemsUpdated); });
  queue.addOperation(download);
  queue.addOperation(truncation);
  // Without iCloud sync only the download and truncation are queued.
  if (!Settings::shared().defaultUseCloudKit()) return;
  if (MutationCloudServices* cloud = MutationCloudServices::installed()) {
    if (std::shared_ptr<SyncOperation> archive = cloud->makeArchiveUpload()) {
      archive->addDependency(truncation);
      queue.addOperation(archive);
    }
  }
}

void MutationAddFeedOperation::logIfEnabled(const QString& line) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(line);
}

}  // namespace tidewell
