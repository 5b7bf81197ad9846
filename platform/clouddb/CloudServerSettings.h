#pragma once

#include "platform/clouddb/PostgresConnection.h"

#include <QString>

#include <optional>

namespace tidewell {

class SecretStore;
class UserDefaults;

// Where the user keeps the sync database: the settings name a PostgreSQL server
// (its address, "host" or "host:port", the database and the user), and the secret
// store holds the password. Without an address, or with the server not chosen,
// the database stays in the container folder on this machine.
class CloudServerSettings {
 public:
  // The keys of Settings' cloudServerAddress, cloudServerDatabase, cloudServerUser
  // and cloudServerChosen.
  static inline const QString kAddressKey = QStringLiteral("cloudServerAddress");
  static inline const QString kDatabaseKey = QStringLiteral("cloudServerDatabase");
  static inline const QString kUserKey = QStringLiteral("cloudServerUser");
  // False: the container folder, whatever address is kept for later. Absent: the
  // address alone decides, as before the choice existed.
  static inline const QString kServerChosenKey = QStringLiteral("cloudServerChosen");
  static constexpr int kDefaultPort = 5432;

  // The secret store's service under which the password of that login lives.
  static QString passwordService(const PostgresServerAddress& address);

  // The server the settings name, with its password; nothing for the folder.
  static std::optional<PostgresServerAddress> configuredServer(const UserDefaults& defaults,
                                                               SecretStore& secrets);
  // The server the settings name, chosen or not, without its password: what the
  // settings window shows.
  static std::optional<PostgresServerAddress> enteredServer(const UserDefaults& defaults);

  // Whether the settings choose the server they name over the container folder.
  static bool serverChosen(const UserDefaults& defaults);

  // Reads what the user typed into `address` (host, port, database and user; the
  // password is left alone). Nothing when it names a server; else what is wrong,
  // in a sentence for the user. An empty port is the standard one.
  static std::optional<QString> readEntry(const QString& host, const QString& port, const QString& database,
                                          const QString& user, PostgresServerAddress& address);
  // "host:port", with a v6 address in brackets: the stored form.
  static QString addressText(const PostgresServerAddress& address);

  // Stores the choice: with a server, its address, database and user in the
  // settings and its password in the secret store (false when the secret store
  // refused it, and then nothing changes); without one, the folder, keeping the
  // address for a later return to the server.
  static bool choose(UserDefaults& defaults, SecretStore& secrets,
                     const std::optional<PostgresServerAddress>& server);
  // The two halves of choosing a server, for a caller that must not wait for the
  // secret store where it writes the settings: the password into the secret store
  // (it may wait for the user to unlock it), then the rest into the settings.
  static bool keepPassword(SecretStore& secrets, const PostgresServerAddress& server);
  static void rememberServer(UserDefaults& defaults, const PostgresServerAddress& server);
};

}  // namespace tidewell
