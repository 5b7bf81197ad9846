#include "sources/ClientError.h"

namespace tidewell {

QString ClientError::localizedDescription() const {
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
  return std::visit([](const auto& failure) { return failure.localizedDescription(); }, error);
}

}  // namespace tidewell
