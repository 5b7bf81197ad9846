#pragma once

#include "sources/GalleryDataItem.h"
#include "sources/JsonDecodeResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// The pictures of a gallery post, in order.
struct GalleryData {
  std::optional<std::vector<GalleryDataItem>> items;

  static JsonDecodeResult<GalleryData> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
};

}  // namespace tidewell
