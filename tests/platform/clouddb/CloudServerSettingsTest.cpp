/*
 * Checks that CloudServerSettings::configuredServer builds a server address from the address,
 * database and user keys of the user defaults, and takes the password from a secret store under
 * the service name passwordService gives for that address. With no address set it gives nothing.
 * Once the address, database and user are set, it gives an address that asks for verified TLS,
 * even before any password is stored. The address text is split into a host and a port, with
 * brackets around an IPv6 host and port 5432 when no port is given.
 */
#include <gtest/gtest.h>

#include "platform/clouddb/CloudServerSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/MemorySecretStore.h"

namespace tidewell {
namespace {

TEST(CloudServerSettingsTest, TheSettingsNameTheServerAndTheSecretStoreHoldsThePassword) {
  UserDefaults defaults(QStringLiteral("cloud.server.settings.test"));
  MemorySecretStore secrets;
  EXPECT_FALSE(CloudServerSettings::configuredServer(defaults, secrets));  // the container folder

  defaults.setObject(QStringLiteral("db.example.com:6543"), CloudServerSettings::kAddressKey);
  defaults.setObject(QStringLiteral("tidewell"), CloudServerSettings::kDatabaseKey);
  defaults.setObject(QStringLiteral("reader"), CloudServerSettings::kUserKey);
  std::optional<PostgresServerAddress> server = CloudServerSettings::configuredServer(defaults, secrets);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->host, QStringLiteral("db.example.com"));
  EXPECT_EQ(server->port, 6543);
  EXPECT_EQ(server->database, QStringLiteral("tidewell"));
  EXPECT_EQ(server->user, QStringLiteral("reader"));
  EXPECT_TRUE(server->password.isEmpty());
  EXPECT_STREQ(server->sslMode(), "verify-full");

  // The stored password holds a quote and a backslash, so reading it back unchanged shows it is
  // kept exactly as given.
  secrets.storeServiceToken(CloudServerSettings::passwordService(*server), QStringLiteral("reader"),
                            QStringLiteral("Tidewell cloud database"), "s3cret'\\");
  server = CloudServerSettings::configuredServer(defaults, secrets);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->password, QStringLiteral("s3cret'\\"));

  const struct {
    const char* text;
    const char* host;
    int port;
  } addresses[] = {{"localhost", "localhost", 5432}, {"[::1]:7000", "::1", 7000}, {"[::1]", "::1", 5432}};
  for (const auto& item : addresses) {
    defaults.setObject(QString::fromLatin1(item.text), CloudServerSettings::kAddressKey);
    server = CloudServerSettings::configuredServer(defaults, secrets);
    ASSERT_TRUE(server) << item.text;
    EXPECT_EQ(server->host, QString::fromLatin1(item.host)) << item.text;
    EXPECT_EQ(server->port, item.port) << item.text;
  }
  // Each text lacks a usable part: port 0, a port above 65535, a word as the port, an unclosed
  // bracket, and an empty host.
  for (const char* bad : {"host:0", "host:99999", "host:port", "[::1", ":5432"}) {
    defaults.setObject(QString::fromLatin1(bad), CloudServerSettings::kAddressKey);
    EXPECT_FALSE(CloudServerSettings::configuredServer(defaults, secrets)) << bad;
  }
}

}  // namespace
}  // namespace tidewell
