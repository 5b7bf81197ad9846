#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// One preview picture of a Reddit post, by its address and size.
struct PreviewImageSource {
  std::optional<QString> url;
  std::optional<qint64> width;
  std::optional<qint64> height;

  static JsonDecodeResult<PreviewImageSource> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
