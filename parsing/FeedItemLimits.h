#pragma once

#include <QString>

#include <optional>

namespace tidewell {

class FeedData;
class FeedItem;

// Bounds on the one-line texts of a parsed feed. A feed may carry titles of
// megabytes; stored whole, every list row and window title that shows one
// lays it out again. Texts are cut between characters; addresses are never
// cut (a shorter address names another page) but left out when longer than
// any server takes. Guids stay as written: the merge bounds them itself, and
// cutting them here would change the identity of articles already stored.
namespace FeedItemLimits {

// UTF-16 code units of a title, an author, a media title or type.
inline constexpr qsizetype oneLineTextLength = 1024;
// UTF-16 code units of an address (link, related address, podcast, media).
inline constexpr qsizetype addressLength = 8192;

// The text cut to at most oneLineTextLength code units on a character boundary.
QString cappedText(const QString& text);
std::optional<QString> cappedText(const std::optional<QString>& text);
// The address, or nothing when it is longer than addressLength.
std::optional<QString> boundedAddress(const std::optional<QString>& address);

// Applies the bounds to an article's one-line fields and its media.
void capOneLineFields(FeedItem& item);
// Applies them to the feed's own one-line fields and to each of its articles.
void capOneLineFields(FeedData& feed);

}  // namespace FeedItemLimits

}  // namespace tidewell
