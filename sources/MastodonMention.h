/*
 * Declares the mentioned-account record with its JSON decoder and encoder, a defaulted
 * field-by-field equality, and a qHash over the same four strings.
 */
#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// An account mentioned in a status.
struct MastodonMention {
  QString id;
  QString username;
  QString acct;
  QString url;

  static JsonDecodeResult<MastodonMention> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
  bool operator==(const MastodonMention&) const = default;
};

size_t qHash(const MastodonMention& record, size_t seed = 0);

}  // namespace tidewell
