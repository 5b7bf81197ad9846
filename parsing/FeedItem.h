#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "parsing/FeedMedia.h"

namespace tidewell {

class FeedChannel;

// One parsed article, text as the document gave it.
class FeedItem {
 public:
  // The fetcher that downloaded the document; the parsers leave it empty.
  std::weak_ptr<FeedChannel> channel;
  std::optional<QString> title;
  std::optional<QString> author;
  std::optional<QString> link;
  std::optional<QString> summary;
  std::optional<QString> content;
  std::optional<QString> podcast;
  std::optional<QString> podcastType;
  std::optional<QDateTime> pubDate;
  std::optional<QString> guid;
  std::optional<QString> related;
  // Held by value: a parse makes one block for an article's media, not one each.
  std::vector<FeedMedia> medias;
};

}  // namespace tidewell
