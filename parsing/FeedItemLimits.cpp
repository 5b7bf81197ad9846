#include "parsing/FeedItemLimits.h"

#include "parsing/FeedData.h"
#include "parsing/FeedItem.h"
#include "platform/text/Graphemes.h"

#include <algorithm>

namespace tidewell::FeedItemLimits {

QString cappedText(const QString& text) {
  return graphemePrefixWithinLength(text, oneLineTextLength);
}

std::optional<QString> cappedText(const std::optional<QString>& text) {
  if (!text || text->size() <= oneLineTextLength) return text;
  return cappedText(*text);
}

std::optional<QString> boundedAddress(const std::optional<QString>& address) {
  if (address && address->size() > addressLength) return std::nullopt;
  return address;
}

void capOneLineFields(FeedItem& item) {
  item.title = cappedText(item.title);
  item.author = cappedText(item.author);
  item.podcastType = cappedText(item.podcastType);
  item.link = boundedAddress(item.link);
  item.related = boundedAddress(item.related);
  item.podcast = boundedAddress(item.podcast);
  std::erase_if(item.medias, [](const FeedMedia& media) { return media.url.size() > addressLength; });
  for (FeedMedia& media : item.medias) {
    media.title = cappedText(media.title);
    media.type = cappedText(media.type);
  }
}

void capOneLineFields(FeedData& feed) {
  feed.siteUrl = boundedAddress(feed.siteUrl);
  feed.feedIconUrl = boundedAddress(feed.feedIconUrl);
  feed.language = cappedText(feed.language);
  for (const std::shared_ptr<FeedItem>& item : feed.items) capOneLineFields(*item);
}

}  // namespace tidewell::FeedItemLimits
