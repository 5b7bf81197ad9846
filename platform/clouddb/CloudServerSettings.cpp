#include "platform/clouddb/CloudServerSettings.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/SecretStore.h"

namespace tidewell {

namespace {

// "host", "host:port", "[v6 address]" or "[v6 address]:port".
bool parseAddress(const QString& text, PostgresServerAddress& address) {
  QString host = text.trimmed();
  QString port;
  if (host.startsWith(QLatin1Char('['))) {
    const qsizetype close = host.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    port = host.mid(close + 1);
    host = host.mid(1, close - 1);
    if (!port.isEmpty() && !port.startsWith(QLatin1Char(':'))) return false;
    port = port.mid(1);
  } else if (host.count(QLatin1Char(':')) == 1) {
    port = host.section(QLatin1Char(':'), 1);
    host = host.section(QLatin1Char(':'), 0, 0);
  }
  if (host.isEmpty()) return false;
  address.host = host;
  address.port = CloudServerSettings::kDefaultPort;
  if (!port.isEmpty()) {
    bool ok = false;
    address.port = port.toInt(&ok);
    if (!ok || address.port <= 0 || address.port > 65535) return false;
  }
  return true;
}

// A host name or an IP address and nothing else: the client library reads a
// leading "/" as a socket folder and a "," as a list of hosts.
bool isHostName(const QString& host) {
  for (const QChar c : host)
    if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u':')) return false;
  return !host.isEmpty() && !host.startsWith(u'-');
}

}  // namespace

QString CloudServerSettings::passwordService(const PostgresServerAddress& address) {
  return QStringLiteral("Tidewell cloud database %1@%2:%3/%4")
      .arg(address.user, address.host)
      .arg(address.port)
      .arg(address.database);
}

std::optional<PostgresServerAddress> CloudServerSettings::enteredServer(const UserDefaults& defaults) {
  const QString text = defaults.objectForKey(kAddressKey).toString();
  if (text.trimmed().isEmpty()) return std::nullopt;
  PostgresServerAddress address;
  if (!parseAddress(text, address)) return std::nullopt;
  address.database = defaults.objectForKey(kDatabaseKey).toString();
  address.user = defaults.objectForKey(kUserKey).toString();
  return address;
}

bool CloudServerSettings::serverChosen(const UserDefaults& defaults) {
  const QVariant chosen = defaults.objectForKey(kServerChosenKey);
  return (!chosen.isValid() || chosen.toBool()) && enteredServer(defaults).has_value();
}

std::optional<PostgresServerAddress> CloudServerSettings::configuredServer(const UserDefaults& defaults,
                                                                           SecretStore& secrets) {
  if (!serverChosen(defaults)) return std::nullopt;
  std::optional<PostgresServerAddress> address = enteredServer(defaults);
  if (!address) return std::nullopt;
  if (std::optional<QByteArray> password = secrets.serviceToken(passwordService(*address)))
    address->password = QString::fromUtf8(*password);
  return address;
}

std::optional<QString> CloudServerSettings::readEntry(const QString& host, const QString& port,
                                                      const QString& database, const QString& user,
                                                      PostgresServerAddress& address) {
  QString name = host.trimmed();
  if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
  if (name.isEmpty()) return QStringLiteral("Enter the address of the PostgreSQL server.");
  if (!isHostName(name))
    return QStringLiteral("“%1” is not a server address: use a host name or an IP address, without spaces.")
        .arg(host.trimmed());
  int portNumber = kDefaultPort;
  if (!port.trimmed().isEmpty()) {
    bool ok = false;
    portNumber = port.trimmed().toInt(&ok);
    if (!ok || portNumber < 1 || portNumber > 65535)
      return QStringLiteral("The port must be a number from 1 to 65535.");
  }
  if (database.trimmed().isEmpty()) return QStringLiteral("Enter the name of the database.");
  if (user.trimmed().isEmpty()) return QStringLiteral("Enter the user name.");
  address.host = name;
  address.port = portNumber;
  address.database = database.trimmed();
  address.user = user.trimmed();
  return std::nullopt;
}

QString CloudServerSettings::addressText(const PostgresServerAddress& address) {
  const QString host = address.host.contains(u':') ? u'[' + address.host + u']' : address.host;
  return host + u':' + QString::number(address.port);
}

bool CloudServerSettings::choose(UserDefaults& defaults, SecretStore& secrets,
                                 const std::optional<PostgresServerAddress>& server) {
  if (!server) {
    defaults.setBool(false, kServerChosenKey);
    return true;
  }
  if (!keepPassword(secrets, *server)) return false;
  rememberServer(defaults, *server);
  return true;
}

bool CloudServerSettings::keepPassword(SecretStore& secrets, const PostgresServerAddress& server) {
  return secrets.storeServiceToken(passwordService(server), server.user,
                                   QStringLiteral("Tidewell sync database"), server.password.toUtf8());
}

void CloudServerSettings::rememberServer(UserDefaults& defaults, const PostgresServerAddress& server) {
  defaults.setObject(addressText(server), kAddressKey);
  defaults.setObject(server.database, kDatabaseKey);
  defaults.setObject(server.user, kUserKey);
  defaults.setBool(true, kServerChosenKey);
}

}  // namespace tidewell
