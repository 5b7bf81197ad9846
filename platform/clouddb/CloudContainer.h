#pragma once

#include "platform/clouddb/CloudAccountStatus.h"
#include "platform/clouddb/CloudError.h"
#include "platform/clouddb/CloudFaultInjector.h"
#include "platform/clouddb/PostgresConnection.h"
#include "platform/runtime/TargetQueue.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tidewell {

class CloudDatabase;
class CloudPushReceiver;

// The user's iCloud container as this device sees it: the account status, the
// private database and the silent pushes. Every CloudContainer is one device; two of
// them on the same folder, in one process or two, behave as two Macs of one user.
class CloudContainer {
 public:
  using AccountStatusCompletion = std::function<void(CloudAccountStatus, const std::optional<CloudError>&)>;
  using RemoteNotificationHandler = std::function<void(const QVariantMap& userInfo)>;

  // The container "iCloud.quorvik.Zivi" in Paths::cloudContainer(), or on the server
  // the settings name (see CloudServerSettings), made on first use and kept for the
  // life of the process.
  static CloudContainer& defaultContainer();

  // Makes the folder (mode 0700) and the database when missing.
  CloudContainer(QString containerIdentifier, QString folder);
  // The container on a PostgreSQL server; `folder` (made with mode 0700) receives
  // this device's copies of delivered assets.
  CloudContainer(QString containerIdentifier, QString folder, const PostgresServerAddress& server);
  ~CloudContainer();
  CloudContainer(const CloudContainer&) = delete;
  CloudContainer& operator=(const CloudContainer&) = delete;

  const QString& containerIdentifier() const { return containerIdentifier_; }
  const QString& folder() const { return folder_; }
  const QString& deviceIdentifier() const { return deviceIdentifier_; }

  std::shared_ptr<CloudDatabase> privateCloudDatabase() const;

  // Moves this device to another database: the server given, or the container
  // folder when there is none. Requests made from then on go there; requests under
  // way end on the database they started on, which stays open for them. A device
  // listening for pushes listens on the new database.
  void useServer(const std::optional<PostgresServerAddress>& server);

  // Answers later, on a background thread. A server that refuses the login is
  // NoAccount, with the reason in the error; with any other error the status is
  // CouldNotDetermine.
  void accountStatus(AccountStatusCompletion completion) const;

  // Silent pushes for this device: each reaches the handler on `queue` as a
  // user-info dictionary (see CloudQueryNotification). Registering again replaces
  // the handler. Pushes sent while no handler is registered are not kept.
  void registerForRemoteNotifications(TargetQueue queue, RemoteNotificationHandler handler);
  void unregisterForRemoteNotifications();
  bool isRegisteredForRemoteNotifications();

  CloudFaultInjector& faultInjector() const { return *faultInjector_; }

 private:
  const QString containerIdentifier_;
  const QString folder_;
  const QString deviceIdentifier_;
  std::shared_ptr<CloudFaultInjector> faultInjector_;
  mutable std::mutex databaseMutex_;
  std::shared_ptr<CloudDatabase> database_;
  // Databases this device used before: a step that still holds one by reference
  // must find it open, so they stay for the life of the container.
  std::vector<std::shared_ptr<CloudDatabase>> retiredDatabases_;
  std::mutex pushMutex_;
  std::unique_ptr<CloudPushReceiver> pushReceiver_;
  std::optional<TargetQueue> pushQueue_;
  RemoteNotificationHandler pushHandler_;
};

}  // namespace tidewell
