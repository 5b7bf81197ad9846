#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/PreviewImageSource.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// A preview picture of a Reddit post.
struct PreviewImage {
  std::optional<PreviewImageSource> source;

  static JsonDecodeResult<PreviewImage> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
