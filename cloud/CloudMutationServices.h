#pragma once

#include "mutations/MutationCloudServices.h"

namespace tidewell {

class CloudSync;
class CloudSyncDevice;
class SyncManager;

// The cloud half of the local changes, for one device: the uploads queued after
// an edit and the record writes and deletions that adding and deleting wait for.
// Completions run once, on a thread of the process's pool.
class CloudMutationServices : public MutationCloudServices {
 public:
  // The resync of everything needs the device's sync orders and the refresh engine;
  // without them it is not made.
  explicit CloudMutationServices(CloudSyncDevice& device, CloudSync* sync = nullptr,
                                 SyncManager* syncManager = nullptr)
      : device_(device), sync_(sync), syncManager_(syncManager) {}

  std::shared_ptr<SyncOperation> makeCategoryUpload() override;
  std::shared_ptr<SyncOperation> makeChannelUpload() override;
  std::shared_ptr<SyncOperation> makeItemsUpload() override;
  std::shared_ptr<SyncOperation> makeItemStatusUpload(const QString& itemGuid, const QString& itemIdentifier,
                                                      const QString& channelGuid,
                                                      MutationManagerOperationType type) override;
  std::shared_ptr<SyncOperation> makeFeedsStatusUpload(const QStringList& channelGuids) override;
  std::shared_ptr<SyncOperation> makeArchiveUpload() override;
  std::shared_ptr<SyncOperation> makeFeedResync(const QString& channelGuid) override;
  std::shared_ptr<SyncOperation> makeResyncAll(bool performSync, bool initiatedByPurging) override;

  void accountStatus(AccountCompletion completion) override;
  void saveFolderRecord(const FolderRecord& folder, Completion completion) override;
  void saveNewFeedRecord(const FeedRecord& feed, const FolderRecord& folder, Completion completion) override;
  void findFeedsInFolder(const QString& categoryGuid, FolderFeedsCompletion completion) override;
  void fetchFolderRecord(const QString& categoryGuid, FolderRecordCompletion completion) override;
  void deleteFolderRecord(const QString& categoryGuid, Completion completion) override;
  void deleteFeedRecords(const QString& channelGuid, Completion completion) override;

 private:
  // Runs blocking cloud work off the caller's thread.
  static void later(std::function<void()> work);

  CloudSyncDevice& device_;
  CloudSync* sync_;
  SyncManager* syncManager_;
};

}  // namespace tidewell
