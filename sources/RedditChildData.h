#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/RedditListing.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// One entry of a Reddit listing: a post or a comment, with Reddit's kind tag.
struct RedditChildData {
  std::optional<QString> kind;
  std::optional<RedditListing> data;

  static JsonDecodeResult<RedditChildData> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
