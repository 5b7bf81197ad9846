#include "platform/clouddb/CloudServerSettings.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/SecretStore.h"

namespace tidewell {

namespace {

constexpr int kDefaultPort = 5432;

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
  address.port = kDefaultPort;
  if (!port.isEmpty()) {
    bool ok = false;
    address.port = port.toInt(&ok);
    if (!ok || address.port <= 0 || address.port > 65535) return false;
  }
  return true;
}

}  // namespace

QString CloudServerSettings::passwordService(const PostgresServerAddress& address) {
  return QStringLiteral("Tidewell cloud database %1@%2:%3/%4")
      .arg(address.user, address.host)
      .arg(address.port)
      .arg(address.database);
}

std::optional<PostgresServerAddress> CloudServerSettings::configuredServer(const UserDefaults& defaults,
                                                                           SecretStore& secrets) {
  const QString text = defaults.objectForKey(kAddressKey).toString();
  if (text.trimmed().isEmpty()) return std::nullopt;
  PostgresServerAddress address;
  if (!parseAddress(text, address)) return std::nullopt;
  address.database = defaults.objectForKey(kDatabaseKey).toString();
  address.user = defaults.objectForKey(kUserKey).toString();
  if (std::optional<QByteArray> password = secrets.serviceToken(passwordService(address)))
    address.password = QString::fromUtf8(*password);
  return address;
}

}  // namespace tidewell
