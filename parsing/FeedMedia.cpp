/*
 * Builds an article's media record, with the address read through UrlRules and absent sizes stored
 * as zero.
 */
#include "parsing/FeedMedia.h"

#include "platform/text/UrlRules.h"

namespace tidewell {

// url is moved only when addressFromText yields nothing.
FeedMedia::FeedMedia(QString url, std::optional<QString> title, std::optional<QString> type,
                     std::optional<qint64> width, std::optional<qint64> height, bool embedded)
    : title(std::move(title)),
      url(UrlRules::addressFromText(url).value_or(std::move(url))),
      type(std::move(type)),
      width(width.value_or(0)),
      height(height.value_or(0)),
      embedded(embedded) {}

}  // namespace tidewell
