#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// The video Reddit hosts for a post: a streaming address and a plain file address.
struct SecureMediaVideo {
  std::optional<QString> hls_url;
  std::optional<QString> fallback_url;
  std::optional<qint64> width;
  std::optional<qint64> height;
  std::optional<qint64> duration;
  std::optional<bool> is_gif;  // the video stands for an animated GIF

  static JsonDecodeResult<SecureMediaVideo> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
