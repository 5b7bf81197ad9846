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

  std::shared_ptr<CloudDatabase> privateCloudDatabase() const { return database_; }

  // Answers later, on a background thread. A server that refuses the login is
  // NoAccount, with the reason in the error; with any other error the status is
  // CouldNotDetermine.
  void accountStatus(AccountStatusCompletion completion) const;

  // Silent pushes for this device: each reaches the handler on `queue` as a
  // user-info dictionary (see CloudQueryNotification). Registering again replaces
  // the handler. Pushes sent while no handler is registered are not kept.
  void registerForRemoteNotifications(TargetQueue queue, RemoteNotificationHandler handler);
  void unregisterForRemoteNotifications();

  CloudFaultInjector& faultInjector() const { return *faultInjector_; }

 private:
  const QString containerIdentifier_;
  const QString folder_;
  const QString deviceIdentifier_;
  std::shared_ptr<CloudFaultInjector> faultInjector_;
  std::shared_ptr<CloudDatabase> database_;
  std::mutex pushMutex_;
  std::unique_ptr<CloudPushReceiver> pushReceiver_;
};

}  // namespace tidewell
