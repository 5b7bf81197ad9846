#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// One picture of a gallery post, by the id under which the post's media metadata describes it.
struct GalleryDataItem {
  std::optional<QString> media_id;

  static JsonDecodeResult<GalleryDataItem> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
};

}  // namespace tidewell
