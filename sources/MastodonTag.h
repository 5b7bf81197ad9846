#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// A hashtag of a status; the name is without its "#".
struct MastodonTag {
  QString name;
  QString url;

  static JsonDecodeResult<MastodonTag> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
  bool operator==(const MastodonTag&) const = default;
};

size_t qHash(const MastodonTag& record, size_t seed = 0);

}  // namespace tidewell
