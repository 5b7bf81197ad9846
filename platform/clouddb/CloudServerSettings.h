#pragma once

#include "platform/clouddb/PostgresConnection.h"

#include <QString>

#include <optional>

namespace tidewell {

class SecretStore;
class UserDefaults;

// Where the user keeps the cloud database: the settings name a PostgreSQL server
// (its address, "host" or "host:port", the database and the user), and the secret
// store holds the password. Without an address the database stays in the container
// folder on this machine.
class CloudServerSettings {
 public:
  // The keys of Settings' cloudServerAddress, cloudServerDatabase and cloudServerUser.
  static inline const QString kAddressKey = QStringLiteral("cloudServerAddress");
  static inline const QString kDatabaseKey = QStringLiteral("cloudServerDatabase");
  static inline const QString kUserKey = QStringLiteral("cloudServerUser");

  // The secret store's service under which the password of that login lives.
  static QString passwordService(const PostgresServerAddress& address);

  // The server the settings name, with its password; nothing for the folder.
  static std::optional<PostgresServerAddress> configuredServer(const UserDefaults& defaults,
                                                               SecretStore& secrets);
};

}  // namespace tidewell
