/*
 * Helpers that every change operation calls: they post notifications now or from the main queue,
 * queue the cloud uploads, mark rows for upload, tidy typed titles and build the refusal maps the
 * sheets show. The upload helpers ask MutationCloudServices::reachable for the cloud and queue
 * nothing when it answers null.
 */
#include "mutations/MutationSteps.h"

#include "mutations/MutationCloudServices.h"
#include "mutations/MutationFeedback.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "refresh/SyncOperation.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"

namespace tidewell::MutationSteps {

namespace {

template <typename Row>
void markRowChangedIfSynced(Row& row) {
  // Only 1 changes: -1 and 0 stay as they are, unlike markChanged, which also turns other
  // non-negative values into 0.
  if (row.sync() == 1) row.setSync(0);
}

}  // namespace

void postOnMainQueue(const QString& name, const QVariantMap& userInfo, const QVariant& object) {
  // The name and the maps are captured by value, so the caller's arguments may be gone by the time
  // the post runs.
  MainQueue::async([name, userInfo, object] { NotificationCenter::defaultCenter().post(name, object, userInfo); });
}

void post(const QString& name, const QVariantMap& userInfo, const QVariant& object) {
  NotificationCenter::defaultCenter().post(name, object, userInfo);
}

void queueUpload(const std::shared_ptr<SyncOperation>& upload, bool standalone) {
  if (!upload) return;
  upload->setStandalone(standalone);
  SyncManager::shared().syncQueue().addOperation(upload);
}

void queueCategoryUpload() {
  if (MutationCloudServices* cloud = MutationCloudServices::reachable()) queueUpload(cloud->makeCategoryUpload(), false);
}

void queueChannelUpload() {
  if (MutationCloudServices* cloud = MutationCloudServices::reachable()) queueUpload(cloud->makeChannelUpload(), true);
}

void markChangedIfSynced(Channel& feed) { markRowChangedIfSynced(feed); }
void markChangedIfSynced(Category& folder) { markRowChangedIfSynced(folder); }
void markChangedIfSynced(Item& item) { markRowChangedIfSynced(item); }

void markChanged(Category& folder, const QDateTime& now) {
  folder.setModified(now);
  if (folder.sync().value_or(0) >= 0) folder.setSync(0);
}

void removeDeliveredNotification(const Item& item) {
  UserNotificationCenter::defaultCenter().removeDelivered(item.objectID().uriString());
}

QString cleanTitle(const QString& title) {
  QString cleaned;
  cleaned.reserve(title.size());
  for (const QChar character : title)
    if (character.category() != QChar::Other_Control) cleaned.append(character);
  return cleaned.trimmed().isEmpty() ? QString() : cleaned;
}

QVariantMap refusal(const QString& message, const QString& information) {
  return {{MutationFeedback::resultKey, false},
          {MutationFeedback::messageKey, message},
          {MutationFeedback::informationKey, information}};
}

}  // namespace tidewell::MutationSteps
