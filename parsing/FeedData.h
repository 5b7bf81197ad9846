#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "parsing/FeedItem.h"

namespace tidewell {

// One parsed feed: what the document says about the feed as a whole, and its
// articles in document order. Shared by reference from the parser to the merge.
class FeedData {
 public:
  std::optional<QDateTime> lastModifiedDate;
  std::optional<QString> lastEtag;
  std::optional<QDateTime> lastBuildDate;
  std::optional<QDateTime> pubDate;
  std::optional<QString> siteUrl;
  // Seconds; 0 when the feed names no interval.
  qint64 refreshInterval = 0;
  std::optional<QString> feedIconUrl;
  std::optional<QString> language;
  std::vector<std::shared_ptr<FeedItem>> items;
};

}  // namespace tidewell
