/*
 * Stands in for the cloud services that the mutation operations call. A test sets the public
 * answer fields and installs the object, and each service call then answers from those fields at
 * once, on the calling thread, before it returns. Every call is recorded under a mutex. Record
 * calls go to the calls list. Each upload or resync factory goes to the uploads list and returns a
 * RecordedUpload with the same name. Tests compare both lists against exact strings, so the
 * wording of each entry is part of what they check.
 */
#pragma once

#include "mutations/MutationCloudServices.h"
#include "platform/clouddb/CloudError.h"
#include "refresh/SyncOperation.h"

#include <QStringList>

#include <mutex>

namespace tidewell::test {

// An upload the fake cloud hands out: it only records that it ran.
class RecordedUpload : public SyncOperation {
 public:
  explicit RecordedUpload(QString name) : name_(std::move(name)) {}
  // Finishes at once if beginExecution agrees; if it refuses, start returns without calling
  // finish.
  void start() override {
    if (!beginExecution()) return;
    finish();
  }
  const QString& name() const { return name_; }

 private:
  QString name_;
};

// The cloud as the local changes see it, answering as a test says and recording
// what it was asked. Answers arrive on the calling thread.
class FakeCloud : public MutationCloudServices {
 public:
  bool connected = true;
  std::optional<Error> accountError;
  bool accountAvailable = true;
  std::optional<Error> folderSaveError;
  std::optional<Error> feedSaveError;
  std::optional<Error> folderQueryError;
  bool feedsInFolder = false;
  std::optional<FolderRecord> folderRecord;
  std::optional<Error> folderDeleteError;
  std::optional<Error> feedDeleteError;

  // Builds an error in the CloudError domain whose message carries the code, so error(4) reads
  // "cloud error 4".
  static Error error(int code) {
    return Error(CloudError::kDomain, code, QStringLiteral("cloud error %1").arg(code));
  }

  bool isConnected() const override { return connected; }

  std::shared_ptr<SyncOperation> makeCategoryUpload() override {
    return upload(QStringLiteral("categories"));
  }
  std::shared_ptr<SyncOperation> makeChannelUpload() override { return upload(QStringLiteral("channels")); }
  std::shared_ptr<SyncOperation> makeItemsUpload() override { return upload(QStringLiteral("items")); }
  std::shared_ptr<SyncOperation> makeItemStatusUpload(const QString& itemGuid, const QString&, const QString&,
                                                      MutationManagerOperationType) override {
    return upload(QStringLiteral("item ") + itemGuid);
  }
  std::shared_ptr<SyncOperation> makeFeedsStatusUpload(const QStringList& guids) override {
    // Sorted so the entry does not depend on the caller's order: guids {b, a} are recorded as
    // "read marks a,b".
    QStringList sorted = guids;
    sorted.sort();
    return upload(QStringLiteral("read marks ") + sorted.join(u','));
  }
  std::shared_ptr<SyncOperation> makeArchiveUpload() override { return upload(QStringLiteral("archive")); }
  std::shared_ptr<SyncOperation> makeFeedResync(const QString& guid) override {
    return upload(QStringLiteral("resync ") + guid);
  }
  std::shared_ptr<SyncOperation> makeResyncAll(bool performSync, bool initiatedByPurging) override {
    // Each flag adds its own suffix: performSync false with initiatedByPurging true records
    // "resync all without sync after purge".
    return upload(QStringLiteral("resync all") + (performSync ? QString() : QStringLiteral(" without sync")) +
                  (initiatedByPurging ? QStringLiteral(" after purge") : QString()));
  }

  void accountStatus(AccountCompletion completion) override {
    note(QStringLiteral("account"));
    completion(accountError, accountAvailable);
  }
  void saveFolderRecord(const FolderRecord& folder, Completion completion) override {
    note(QStringLiteral("save folder ") + folder.guid);
    completion(folderSaveError);
  }
  void saveNewFeedRecord(const FeedRecord& feed, const FolderRecord& folder, Completion completion) override {
    note(QStringLiteral("save feed ") + feed.guid + QStringLiteral(" in ") + folder.guid);
    completion(feedSaveError);
  }
  void findFeedsInFolder(const QString& guid, FolderFeedsCompletion completion) override {
    note(QStringLiteral("query folder ") + guid);
    completion(folderQueryError, feedsInFolder);
  }
  void fetchFolderRecord(const QString& guid, FolderRecordCompletion completion) override {
    note(QStringLiteral("fetch folder ") + guid);
    // Never reports an error; the test decides only whether a record comes back, through
    // folderRecord.
    completion(std::nullopt, folderRecord);
  }
  void deleteFolderRecord(const QString& guid, Completion completion) override {
    note(QStringLiteral("delete folder ") + guid);
    completion(folderDeleteError);
  }
  void deleteFeedRecords(const QString& guid, Completion completion) override {
    note(QStringLiteral("delete feed ") + guid);
    completion(feedDeleteError);
  }

  // Returns a copy taken under the lock, so a test can read it while operations may still be
  // recording.
  QStringList calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  QStringList uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
  }

 private:
  std::shared_ptr<SyncOperation> upload(const QString& name) {
    {
      std::lock_guard lock(mutex_);
      uploads_ << name;
    }
    return std::make_shared<RecordedUpload>(name);
  }
  void note(const QString& call) {
    std::lock_guard lock(mutex_);
    calls_ << call;
  }

  // Guards only the two recorded lists; it is mutable so the const accessors can lock it while
  // they copy.
  mutable std::mutex mutex_;
  QStringList calls_;
  QStringList uploads_;
};

}  // namespace tidewell::test
