#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/PreviewImage.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// The preview pictures of a Reddit post.
struct PreviewImages {
  std::optional<std::vector<PreviewImage>> images;

  static JsonDecodeResult<PreviewImages> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
