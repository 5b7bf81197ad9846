#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace tidewell {

class FeedData;
class FeedItem;

// Bounds on the texts of a parsed feed. Every element's text is bounded as it
// is read (bodyBytes), so no element makes a parse hold more than that. A feed
// may also carry titles of megabytes; stored whole, every list row and window
// title that shows one lays it out again, so one-line texts have a bound of
// their own. Texts are cut between characters; addresses are never cut (a
// shorter address names another page) but left out when longer than any server
// takes. Guids stay as written within the element bound: the merge bounds them
// itself, and cutting them here would change the identity of articles already
// stored.
namespace FeedItemLimits {

// UTF-8 bytes of an article's body (its summary or content, and any other text
// of one element) kept as a document is read; the rest is dropped, the text cut
// between characters. Real articles stay far below it; a feed that puts tens of
// megabytes into one element would otherwise hold them all in memory, store
// them and lay them out.
inline constexpr size_t bodyBytes = 2 * 1024 * 1024;
// UTF-16 code units of a title, an author, a media title or type.
inline constexpr qsizetype oneLineTextLength = 1024;
// UTF-16 code units of an address (link, related address, podcast, media).
inline constexpr qsizetype addressLength = 8192;

// The body cut to at most bodyBytes of UTF-8 on a character boundary, for texts
// that do not come through ElementText (JSON Feed documents).
QString cappedBody(const QString& text);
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
