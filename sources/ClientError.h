#pragma once

#include "platform/net/NetError.h"
#include "platform/runtime/Error.h"
#include "sources/JsonDecodeError.h"

#include <QString>

#include <variant>

namespace tidewell {

// A failure of the Mastodon client itself, as opposed to one of the transfer or
// of reading the answer.
class ClientError {
 public:
  enum class Kind {
    mastodonError,
    malformedURL,
    malformedJSON,
    invalidModel,
    invalidParameters,
    genericError
  };

  static inline const QString domain = QStringLiteral("MastodonClient");

  static ClientError mastodonError(QString text) { return ClientError(Kind::mastodonError, std::move(text)); }
  static ClientError malformedURL() { return ClientError(Kind::malformedURL); }
  static ClientError malformedJSON() { return ClientError(Kind::malformedJSON); }
  static ClientError invalidModel() { return ClientError(Kind::invalidModel); }
  static ClientError invalidParameters() { return ClientError(Kind::invalidParameters); }
  static ClientError genericError() { return ClientError(Kind::genericError); }

  Kind kind() const { return kind_; }
  // The text a `mastodonError` carries; empty for the other kinds.
  const QString& text() const { return text_; }
  QString localizedDescription() const;

  bool operator==(const ClientError&) const = default;

 private:
  explicit ClientError(Kind kind, QString text = QString()) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  QString text_;
};

// Anything a Mastodon request can end with instead of its value.
using MastodonError = std::variant<ClientError, NetError, JsonDecodeError>;

// The text shown to the user for a failed Mastodon request.
QString clientErrorMessage(const MastodonError& error);

// The same failure as the error an operation finishes with: its own domain and
// code, and the text of clientErrorMessage.
Error toError(const MastodonError& error);

}  // namespace tidewell
