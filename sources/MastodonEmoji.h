#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// A custom emoji, written between colons in the text.
struct MastodonEmoji {
  QString shortcode;
  QString staticURL;
  QString url;

  static JsonDecodeResult<MastodonEmoji> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
  bool operator==(const MastodonEmoji&) const = default;
};

size_t qHash(const MastodonEmoji& record, size_t seed = 0);

}  // namespace tidewell
