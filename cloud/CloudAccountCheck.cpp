/*
 * Makes sure an account can sync, then sets up its pushes and zones. run blocks until the
 * container reports the account status, then calls subscribe while the subscribed setting is off,
 * then checkZones when asked. checkZones fetches the four program zones. A deleted feed zone with
 * synced feeds is treated as the user wiping the data; otherwise missing zones are made. The
 * zones-checked flag and the purge confirmation are reset only once all four zones exist.
 */
#include "cloud/CloudAccountCheck.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudSyncDevice.h"
#include "mutations/MutationManager.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudFetchRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudModifySubscriptionsOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

#include <future>

namespace tidewell {
namespace {

// Index i names subscription i in subscriptions(), and subscribe removes all six by these IDs
// before saving new ones.
const QStringList kSubscriptionIDs{
    QStringLiteral("itemSubscription"),          QStringLiteral("channelSubscription"),
    QStringLiteral("channelUpdateSubscription"), QStringLiteral("categorySubscription"),
    QStringLiteral("systemSubscription"),        QStringLiteral("widgetSubscription")};

std::vector<CloudSubscription> subscriptions() {
  using S = CloudSubscription;
  auto make = [](const QString& type, const Predicate& predicate, const QString& id, int options,
                 const QStringList& keys) {
    S subscription(type, predicate, id, options);
    subscription.notificationInfo.desiredKeys = keys;
    // Each subscription asks for content-available pushes that carry only its desired keys.
    subscription.notificationInfo.shouldSendContentAvailable = true;
    return subscription;
  };
  const QStringList feedKeys{QStringLiteral("modified"), QStringLiteral("read")};
  return {
      make(CloudNames::itemType, Predicate::truePredicate(), kSubscriptionIDs[0], S::FiresOnRecordUpdate,
           {QStringLiteral("modified"), QStringLiteral("read"), QStringLiteral("starred")}),
      make(CloudNames::channelType, Predicate::truePredicate(), kSubscriptionIDs[1],
           S::FiresOnRecordCreation | S::FiresOnRecordDeletion, feedKeys),
      make(CloudNames::channelType,
           Predicate::fromFormat(QStringLiteral("lastCount <> %d"), {CloudNames::kSilentCount}),
           kSubscriptionIDs[2], S::FiresOnRecordUpdate, feedKeys),
      make(CloudNames::categoryType, Predicate::truePredicate(), kSubscriptionIDs[3],
           S::FiresOnRecordCreation | S::FiresOnRecordUpdate | S::FiresOnRecordDeletion,
           {QStringLiteral("title"), QStringLiteral("position")}),
      make(CloudNames::systemType, Predicate::truePredicate(), kSubscriptionIDs[4],
           S::FiresOnRecordCreation | S::FiresOnRecordUpdate, {QStringLiteral("modified")}),
      make(CloudNames::statusType, Predicate::truePredicate(), kSubscriptionIDs[5],
           S::FiresOnRecordCreation | S::FiresOnRecordUpdate, {QStringLiteral("start")}),
  };
}

std::vector<CloudRecordZoneID> programZones() {
  // The four zones: checkZones reads more than three found as all present, and four saved as all
  // made.
  return {CloudNames::zone(CloudNames::categoryZone), CloudNames::zone(CloudNames::channelZone),
          CloudNames::zone(CloudNames::itemZone), CloudNames::zone(CloudNames::storageZone)};
}

void logWhenEnabled(const QString& line) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(line);
}

}  // namespace

bool CloudAccountCheck::zonesChecked() {
  return MutationManager::shared().zonesChecked();
}

std::optional<Error> CloudAccountCheck::run(bool withZones) {
  // run blocks this thread on the promise until the status callback answers, so that callback must
  // answer exactly once; a second set_value throws.
  std::promise<std::pair<CloudAccountStatus, std::optional<CloudError>>> answer;
  device_.container().accountStatus(
      [&answer](CloudAccountStatus status, const std::optional<CloudError>& error) {
        answer.set_value({status, error});
      });
  const auto [status, error] = answer.get_future().get();
  if (status != CloudAccountStatus::Available) {
    NotificationCenter::defaultCenter().post(QStringLiteral("showCloudKitWarning"));
    // An unavailable account returns an error only when the container reported one; otherwise the
    // warning notice is the only trace.
    return error ? std::optional<Error>(CloudSyncDevice::error(*error)) : std::nullopt;
  }
  // An available account that came with an error still stops here, before subscriptions and zones.
  if (error) return CloudSyncDevice::error(*error);
  if (!Settings::shared().defaultCloudKitSubscribed()) subscribe();
  return withZones ? checkZones() : std::nullopt;
}

void CloudAccountCheck::subscribe() {
  // Old subscriptions go first; whether they were there does not matter.
  auto removal =
      std::make_shared<CloudModifySubscriptionsOperation>(std::vector<CloudSubscription>{}, kSubscriptionIDs);
  // The removal's outcome is ignored, including errors for IDs that do not exist.
  removal->modifySubscriptionsCompletionBlock = [](const auto&, const auto&, const auto&) {};
  device_.run(removal);
  auto save = std::make_shared<CloudModifySubscriptionsOperation>(subscriptions(), QStringList{});
  save->modifySubscriptionsCompletionBlock = [](const auto&, const auto&,
                                                const std::optional<CloudError>& error) {
    // After a failure the next check tries again.
    if (!error) Settings::shared().setDefaultCloudKitSubscribed(true);
  };
  device_.run(save);
}

std::optional<Error> CloudAccountCheck::checkZones() {
  auto fetch = std::make_shared<CloudFetchRecordZonesOperation>(programZones());
  std::optional<QHash<CloudRecordZoneID, CloudRecordZone>> found;
  std::optional<CloudError> fetchError;
  fetch->fetchRecordZonesCompletionBlock = [&](const auto& zones, const std::optional<CloudError>& error) {
    found = zones;
    fetchError = error;
  };
  // found and fetchError are captured by reference and read right after device_.run, so the
  // completion block must have run by then.
  device_.run(fetch);

  // Counts the feeds already sent to the cloud. Sync -1 marks a feed never sent, which is what
  // markEverythingUnsent sets, and system feeds are left out.
  qint64 syncedFeeds = 0;
  ManagedObjectContext& context = device_.context();
  context.performAndWait([&] {
    StoreError countError;
    syncedFeeds =
        context.count(FetchRequest(Channel::entity(),
                                   Predicate::fromFormat(QStringLiteral("system == 0 AND sync > -1"), {})),
                      &countError);
  });
  if (fetchError) {
    // Any failure other than a partial one ends the check; with a partial one, only the feed
    // zone's own error is looked at here.
    if (fetchError->code() != CloudError::PartialFailure) return CloudSyncDevice::error(*fetchError);
    const std::optional<CloudError> channelError =
        fetchError->partialErrorForZone(CloudNames::zone(CloudNames::channelZone));
    // A deleted feed zone counts as the user wiping sync data only while synced feeds exist and
    // the purge is unconfirmed; otherwise the check goes on and makes the zones again.
    if (channelError && channelError->code() == CloudError::UserDeletedZone &&
        !Settings::shared().syncChannelZonePurgeConfirmed() && syncedFeeds > 0) {
      StorageCommon::log(QStringLiteral("User deleted zone detected: ") +
                         channelError->localizedDescription());
      NotificationCenter::defaultCenter().post(SyncManager::userDeletedCloudContainer, false);
      return CloudSyncDevice::error(*channelError);
    }
  }
  // Without an answer, the check stops without marking the zones checked, so the next check tries
  // again.
  if (!found) {
    logWhenEnabled(QStringLiteral("No feedback after adding system zones"));
    return fetchError ? std::optional<Error>(CloudSyncDevice::error(*fetchError)) : std::nullopt;
  }
  // More than three found means all four zones exist, and nothing is created.
  if (found->size() > 3) {
    logWhenEnabled(QStringLiteral("All required system zones are available"));
    Settings::shared().setSyncChannelZonePurgeConfirmed(false);
    MutationManager::shared().setZonesChecked(true);
    return std::nullopt;
  }
  std::vector<CloudRecordZone> zones;
  // All four zones are saved, not just the missing ones.
  for (const CloudRecordZoneID& id : programZones()) zones.emplace_back(id);
  auto create = std::make_shared<CloudModifyRecordZonesOperation>(zones, std::vector<CloudRecordZoneID>{});
  std::optional<CloudError> createError;
  size_t saved = 0;
  create->modifyRecordZonesCompletionBlock = [&](const auto& savedZones, const auto&,
                                                 const std::optional<CloudError>& error) {
    saved = savedZones.size();
    createError = error;
  };
  device_.run(create);
  if (createError) {
    logWhenEnabled(createError->localizedDescription());
    return CloudSyncDevice::error(*createError);
  }
  // Fewer than four saved with no error returns no error but leaves the zones unchecked, so the
  // next check repeats the save.
  if (saved == 4) {
    logWhenEnabled(QStringLiteral("All required system zones are added to the sync database"));
    Settings::shared().setSyncChannelZonePurgeConfirmed(false);
    MutationManager::shared().setZonesChecked(true);
    // If no zone was found before, this account had none, and the Status record gets its start
    // time. ChangedKeys writes only that field, and no completion block is set, so the save's
    // result is not read.
    if (found->isEmpty()) {
      CloudRecord status(CloudNames::statusType, CloudRecordID(CloudNames::statusRecordName));
      status.setObject(QDateTime::currentDateTimeUtc(), QStringLiteral("start"));
      auto save = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{status},
                                                                std::vector<CloudRecordID>{});
      save->savePolicy = CloudSavePolicy::ChangedKeys;
      save->atomic = false;
      device_.run(save);
    }
  }
  return std::nullopt;
}

}  // namespace tidewell
