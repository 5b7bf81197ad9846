#pragma once

#include "cloud/OwnRecordSaves.h"
#include "platform/clouddb/CloudError.h"
#include "platform/clouddb/CloudQuery.h"
#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudRecordID.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/OperationQueue.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

class CloudContainer;
class CloudDatabase;
class CloudDatabaseOperation;
class ManagedObjectContext;
class OneShotTimer;

// One machine of the user as the sync sees it: its cloud container, the store
// context the sync reads and writes, the clock its waits run on and the serial
// queue its standalone downloads (started by pushes) run on.
class CloudSyncDevice {
 public:
  // A push starts its download this long after it arrived, so that a burst of
  // pushes makes one download.
  static constexpr qint64 kPushDelayMilliseconds = 2000;

  CloudSyncDevice(CloudContainer& container, std::shared_ptr<ManagedObjectContext> context,
                  Clock& clock = Clock::system());
  ~CloudSyncDevice();
  CloudSyncDevice(const CloudSyncDevice&) = delete;
  CloudSyncDevice& operator=(const CloudSyncDevice&) = delete;

  CloudContainer& container() const { return container_; }
  CloudDatabase& database() const;
  ManagedObjectContext& context() const { return *context_; }
  const std::shared_ptr<ManagedObjectContext>& contextReference() const { return context_; }
  Clock& clock() const { return clock_; }
  OperationQueue& queue() { return queue_; }

  // Runs one operation of the cloud database and waits for its end.
  void run(const std::shared_ptr<CloudDatabaseOperation>& operation) const;
  // None when the account can be used; else its error, or the no-account error.
  std::optional<Error> accountError() const;
  // Runs a query page after page, handing each page's records to `page`, which
  // answers whether to go on. The error of a failed page, if any.
  std::optional<CloudError> runQuery(
      const CloudQuery& query, const CloudRecordZoneID& zone, const std::optional<QStringList>& desiredKeys,
      const std::function<bool(std::vector<CloudRecord>& records)>& page) const;
  // Deletes records in one request; a record already gone counts as deleted.
  std::optional<CloudError> deleteRecords(std::vector<CloudRecordID> recordIDs) const;
  static Error error(const CloudError& error) { return Error::from(error); }
  static Error noAccountError();

  // Called after downloaded records changed the store, on the thread that applied
  // them: the program announces the change and recounts. None: nothing is called.
  void setStoreChangedHandler(std::function<void()> handler) { storeChanged_ = std::move(handler); }
  void storeChanged() const {
    if (storeChanged_) storeChanged_();
  }

  // The records this machine saved itself, for downloads to leave older copies out.
  OwnRecordSaves& ownSaves() { return ownSaves_; }

  // Pushes: listening queues a standalone download of the zone that changed, or
  // reads the one article record a push names.
  void startListening();
  void stopListening();
  void handlePush(const QVariantMap& userInfo);

 private:
  void scheduleZonesDownload(bool channelZoneOnly);

  CloudContainer& container_;
  std::shared_ptr<ManagedObjectContext> context_;
  Clock& clock_;
  OperationQueue queue_;
  std::unique_ptr<OneShotTimer> pushTimer_;
  std::function<void()> storeChanged_;
  OwnRecordSaves ownSaves_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace tidewell
