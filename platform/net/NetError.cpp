/*
 * Builds NetError values. The one-argument constructor sets the URL loading domain and picks a
 * readable sentence for the code from a switch. The three-argument one stores the domain, code and
 * text as given, without lookup or checks.
 */
#include "platform/net/NetError.h"

#include <utility>

namespace tidewell {

namespace {

// Each named code except Unknown has its own sentence; Unknown and any code not listed fall to the
// default.
QString describe(int code) {
  switch (code) {
    case NetError::Cancelled:
      return QStringLiteral("The download was cancelled.");
    case NetError::BadUrl:
      return QStringLiteral("The address is not valid.");
    case NetError::TimedOut:
      return QStringLiteral("The server took too long to answer.");
    case NetError::UnsupportedUrl:
      return QStringLiteral("Only web addresses (http and https) can be opened.");
    case NetError::CannotFindHost:
      return QStringLiteral("No server with this name could be found.");
    case NetError::CannotConnectToHost:
      return QStringLiteral("Could not connect to the server.");
    case NetError::NetworkConnectionLost:
      return QStringLiteral("The connection to the server was lost.");
    case NetError::HttpTooManyRedirects:
      return QStringLiteral("The server redirected too many times.");
    case NetError::NotConnectedToInternet:
      return QStringLiteral("The computer is not connected to the internet.");
    case NetError::BadServerResponse:
      return QStringLiteral("The server sent an answer that could not be understood.");
    // This sentence tells of the server's request for a name and password rather than of a
    // cancellation.
    case NetError::UserCancelledAuthentication:
      return QStringLiteral("The server asked for a name and password.");
    case NetError::CannotDecodeContentData:
      return QStringLiteral("The server sent a compressed answer that could not be unpacked.");
    case NetError::DataLengthExceedsMaximum:
      return QStringLiteral("The download is larger than allowed.");
    case NetError::SecureConnectionFailed:
      return QStringLiteral("A secure connection to the server could not be made.");
    case NetError::ServerCertificateUntrusted:
      return QStringLiteral("The server's certificate is not trusted, so no secure connection was made.");
    default:
      return QStringLiteral("The download failed.");
  }
}

}  // namespace

// Example: NetError(NetError::TimedOut) holds kDomain, -1001 and "The server took too long to
// answer."; it equals another NetError only when the domain, code and text all match.
NetError::NetError(int code) : domain_(kDomain), code_(code), localizedDescription_(describe(code)) {}

NetError::NetError(QString domain, int code, QString localizedDescription)
    : domain_(std::move(domain)), code_(code), localizedDescription_(std::move(localizedDescription)) {}

}  // namespace tidewell
