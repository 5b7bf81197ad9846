#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

struct RedditChildData;

// The body of a Reddit listing. The entries hold listings that hold listings again, so
// this is where the records' recursion goes through a list; include
// "sources/RedditChildData.h" to read the entries.
struct RedditRootChild {
  std::optional<QString> modhash;
  std::optional<qint64> dist;
  std::optional<std::vector<RedditChildData>> children;

  RedditRootChild();
  RedditRootChild(const RedditRootChild& other);
  RedditRootChild(RedditRootChild&& other) noexcept;
  RedditRootChild& operator=(const RedditRootChild& other);
  RedditRootChild& operator=(RedditRootChild&& other) noexcept;
  ~RedditRootChild();

  static JsonDecodeResult<RedditRootChild> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
