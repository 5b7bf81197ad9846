#include "platform/clouddb/CloudServerCheck.h"

namespace tidewell {

namespace {

CloudServerCheck::Answer answerFor(PostgresConnection::ConnectFailure failure) {
  using Failure = PostgresConnection::ConnectFailure;
  using Answer = CloudServerCheck::Answer;
  switch (failure) {
    case Failure::LoginRefused:
      return Answer::LoginRefused;
    case Failure::NoSuchDatabase:
      return Answer::NoSuchDatabase;
    case Failure::NoEncryption:
      return Answer::NoEncryption;
    case Failure::CertificateNotTrusted:
      return Answer::CertificateNotTrusted;
    case Failure::Unreachable:
      break;
  }
  return Answer::Unreachable;
}

}  // namespace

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
    // The connection's errors already say what went wrong, and what to do, in a sentence.
    return {answerFor(failure), error.localizedDescription()};
  }
}

}  // namespace tidewell
