#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// The client application a status was posted with.
struct MastodonApplication {
  QString name;
  std::optional<QString> website;

  static JsonDecodeResult<MastodonApplication> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
  bool operator==(const MastodonApplication&) const = default;
};

size_t qHash(const MastodonApplication& record, size_t seed = 0);

}  // namespace tidewell
