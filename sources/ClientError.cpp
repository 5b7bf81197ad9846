/*
 * Turns a Mastodon failure into user text and into the generic Error. Each ClientError kind has
 * its own message, and toError keeps each alternative's own domain and code. A decode failure also
 * carries its key path and detail.
 */
#include "sources/ClientError.h"

namespace tidewell {

QString ClientError::localizedDescription() const {
  // mastodonError shows the server's own text. genericError, and any value outside the switch,
  // falls back to "Unknown error".
  switch (kind_) {
    case Kind::mastodonError:
      return text_;
    case Kind::malformedURL:
      return QStringLiteral("Failed to build the URL to make the request");
    case Kind::malformedJSON:
      return QStringLiteral("Failed to parse the Mastodon\u2019s JSON reponse");
    case Kind::invalidModel:
      return QStringLiteral("Failed to parse Mastodon\u2019s model");
    case Kind::invalidParameters:
      return QStringLiteral("One or more parameters are incorrect or missing");
    case Kind::genericError:
      break;
  }
  return QStringLiteral("Unknown error");
}

QString clientErrorMessage(const MastodonError& error) {
  // Every alternative has localizedDescription, so the held one supplies the text.
  return std::visit([](const auto& failure) { return failure.localizedDescription(); }, error);
}

Error toError(const MastodonError& error) {
  const QString message = clientErrorMessage(error);
  if (const auto* client = std::get_if<ClientError>(&error))
    return Error(ClientError::domain, static_cast<int>(client->kind()), message);
  if (const auto* transfer = std::get_if<NetError>(&error))
    return Error(transfer->domain(), transfer->code(), message);
  // Only JsonDecodeError remains at this point, so std::get cannot throw.
  const auto& decoding = std::get<JsonDecodeError>(error);
  return Error(JsonDecodeError::domain, decoding.code, message,
               {{QStringLiteral("keyPath"), decoding.keyPath}, {QStringLiteral("detail"), decoding.detail}});
}

}  // namespace tidewell
