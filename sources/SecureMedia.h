#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/SecureMediaVideo.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// The embedded media of a Reddit post.
struct SecureMedia {
  std::optional<SecureMediaVideo> reddit_video;

  static JsonDecodeResult<SecureMedia> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
