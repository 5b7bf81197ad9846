#include "platform/clouddb/CloudServerCheck.h"

namespace tidewell {

CloudServerCheck::Result CloudServerCheck::check(const PostgresServerAddress& address) {
  PostgresConnection::ConnectFailure failure = PostgresConnection::ConnectFailure::Unreachable;
  try {
    const std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(address, &failure);
    const int version = connection->schemaVersion();
    if (version > PostgresConnection::kSchemaVersion)
      return {Answer::NewerSchema,
              QStringLiteral("The sync database “%1” was made by a newer version of Tidewell. Update "
                             "Tidewell on this computer, or choose another database.")
                  .arg(address.database)};
    return {Answer::Reachable, version == 0 ? QStringLiteral("Connected. The database is empty: Tidewell "
                                                             "sets it up when sync starts.")
                                            : QStringLiteral("Connected. The sync database is ready.")};
  } catch (const CloudError& error) {
    switch (failure) {
      case PostgresConnection::ConnectFailure::LoginRefused:
        return {Answer::LoginRefused,
                QStringLiteral("The server refused the login of “%1”. Check the user name and the password.")
                    .arg(address.user)};
      case PostgresConnection::ConnectFailure::CertificateNotTrusted:
        return {Answer::CertificateNotTrusted,
                QStringLiteral("The server's certificate is not trusted for “%1”, so Tidewell does not send "
                               "it your data. Check the address, or install the certificate of the "
                               "authority that signed it.")
                    .arg(address.host)};
      case PostgresConnection::ConnectFailure::Unreachable:
        break;
    }
    return {Answer::Unreachable,
            error.localizedDescription() + QStringLiteral("\nCheck the address and that the server runs.")};
  }
}

}  // namespace tidewell
