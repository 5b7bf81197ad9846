#include "mutations/MutationUpdateFeedTitle.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateFeed.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/ReachabilityManager.h"
#include "refresh/SaveError.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"

#include <mutex>

namespace tidewell {

namespace {

std::mutex& uploadMakerMutex() {
  static std::mutex mutex;
  return mutex;
}

MutationUpdateFeedTitle::ChannelUploadMaker& uploadMaker() {
  static MutationUpdateFeedTitle::ChannelUploadMaker maker;
  return maker;
}

}  // namespace

MutationUpdateFeedTitle::MutationUpdateFeedTitle(std::optional<QString> channelGuid, std::optional<QString> newTitle)
    : channelGuid_(std::move(channelGuid)), newTitle_(std::move(newTitle)) {}

MutationUpdateFeedTitle::~MutationUpdateFeedTitle() = default;

void MutationUpdateFeedTitle::setChannelUploadMaker(ChannelUploadMaker maker) {
  std::lock_guard lock(uploadMakerMutex());
  uploadMaker() = std::move(maker);
}

void MutationUpdateFeedTitle::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateFeedTitle::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  Channel* feed = channelGuid_ ? MutationManager::fetchChannel(*channelGuid_, &context) : nullptr;
  if (!feed || feed->title() == newTitle_) return finish();
  feed->setTitle(newTitle_);
  MutationUpdateFeed::markChanged(*feed);
  if (const std::optional<StoreError> error = context.save()) return finish(saveError(*error));
  MainQueue::async([] { NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated); });
  if (Settings::shared().defaultUseCloudKit() && ReachabilityManager::shared().isConnected()) queueChannelUpload();
  finish();
}

void MutationUpdateFeedTitle::queueChannelUpload() {
  ChannelUploadMaker maker;
  {
    std::lock_guard lock(uploadMakerMutex());
    maker = uploadMaker();
  }
  const std::shared_ptr<SyncOperation> upload = maker ? maker() : nullptr;
  if (!upload) return;
  upload->setStandalone(true);
  SyncManager::shared().syncQueue().addOperation(upload);
}

}  // namespace tidewell
