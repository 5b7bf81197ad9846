/*
 * Enforces the FeedItemLimits bounds. cappedBody measures a text's UTF-8 size and cuts it between
 * characters. The one-line cutters keep a grapheme prefix. capOneLineFields walks a feed's own
 * fields and then each of its articles: texts are cut, and overlong addresses are dropped.
 */
#include "parsing/FeedItemLimits.h"

#include "parsing/FeedData.h"
#include "parsing/FeedItem.h"
#include "platform/text/Graphemes.h"

#include <algorithm>

namespace tidewell::FeedItemLimits {

QString cappedBody(const QString& text) {
  // A UTF-16 code unit takes at most three bytes of UTF-8.
  if (size_t(text.size()) * 3 <= bodyBytes) return text;
  // length counts the UTF-16 units kept and bytes their UTF-8 size; for example "aé😀" adds 1, 2
  // and 4 bytes over 1, 1 and 2 units.
  qsizetype length = 0;
  size_t bytes = 0;
  while (length < text.size()) {
    // An unpaired surrogate is taken as a single unit below 0x10000, so it counts three bytes and
    // advances by one.
    const char32_t character =
        text.at(length).isHighSurrogate() && length + 1 < text.size() && text.at(length + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(length), text.at(length + 1))
            : text.at(length).unicode();
    const size_t characterBytes = character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
    // The loop stops before the character that would pass bodyBytes, so a surrogate pair is never
    // split.
    if (bytes + characterBytes > bodyBytes) break;
    bytes += characterBytes;
    length += character >= 0x10000 ? 2 : 1;
  }
  // When nothing was cut, the text passed in is returned.
  return length == text.size() ? text : text.left(length);
}

QString cappedText(const QString& text) {
  return graphemePrefixWithinLength(text, oneLineTextLength);
}

std::optional<QString> cappedText(const std::optional<QString>& text) {
  // Absent or short texts skip the grapheme scan and come back as given.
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
  // A media's url is not optional, so an overlong address removes the whole media.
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
  // Every pointer in items must be non-null.
  for (const std::shared_ptr<FeedItem>& item : feed.items) capOneLineFields(*item);
}

}  // namespace tidewell::FeedItemLimits
