#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/RedditRootChild.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// A Reddit listing: the whole answer, and every nested listing of replies. Every field
// is optional, but a value of the wrong JSON type anywhere fails the whole answer.
struct RedditRoot {
  std::optional<QString> kind;
  std::optional<RedditRootChild> data;

  // The whole answer body, with the nesting limit for input from the network.
  static JsonDecodeResult<RedditRoot> decode(const QByteArray& body);
  static JsonDecodeResult<RedditRoot> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
