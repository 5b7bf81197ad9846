/*
 * Works out an article row's title, preview and text direction. forItem uses the stored title
 * unless it is empty or "No title", in which case fromSummary cuts a headline from the summary.
 * Titles of types at or above firstMastodonType are split by splitHeadline instead. isRightToLeft
 * tests the first scalar, then the last grapheme's first scalar.
 */
#include "articles/ArticleCellText.h"

#include "sources/PostHeadline.h"
#include "store/Item.h"

#include <QTextBoundaryFinder>

namespace tidewell {

namespace {

constexpr qint64 firstMastodonType = 14;

bool inRightToLeftBlock(char32_t scalar) {
  return scalar >= 0x05D0 && scalar <= 0x06FF;
}

char32_t firstScalar(QStringView text) {
  // An empty text gives 0, which lies outside the right-to-left block.
  if (text.isEmpty()) return 0;
  if (text.size() > 1 && QChar::isHighSurrogate(text[0].unicode()) &&
      QChar::isLowSurrogate(text[1].unicode()))
    return QChar::surrogateToUcs4(text[0], text[1]);
  return text[0].unicode();
}

// The first scalar of the last user-perceived character.
char32_t lastCharacterScalar(const QString& text) {
  // A printable ASCII character after one below the combining marks stands alone:
  // nothing joins it to what comes before. Most titles end so, and finding the
  // boundary otherwise reads the whole title.
  const char16_t last = text.back().unicode();
  const char16_t before = text.size() > 1 ? text[text.size() - 2].unicode() : u' ';
  // For "Hello!", last is '!' (0x21) and before is 'o' (0x6F), so '!' returns without a boundary
  // search. A one-character title compares against a space instead.
  if (last >= 0x20 && last < 0x7F && before < 0x300) return last;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.toEnd();
  const qsizetype start = finder.toPreviousBoundary();
  if (start < 0) return 0;
  return firstScalar(QStringView(text).mid(start));
}

}  // namespace

bool ArticleCellText::isRightToLeft(const QString& title) {
  if (title.isEmpty()) return false;
  return inRightToLeftBlock(firstScalar(title)) || inRightToLeftBlock(lastCharacterScalar(title));
}

ArticleCellText ArticleCellText::fromSummary(const QString& summary) {
  ArticleCellText text;
  if (summary.isEmpty()) {
    text.title = QStringLiteral("No text content");
    return text;
  }
  const qsizetype length = summary.size();
  for (const QLatin1String mark : {QLatin1String(". "), QLatin1String("! "), QLatin1String("? ")}) {
    const qsizetype found = summary.indexOf(mark);
    if (found < 0) continue;
    // For "Big news today. More", ". " is found at 14, so the headline is the first 15 units,
    // ending at the period.
    const qsizetype headlineLength = found + 1;
    // Each mark is tried only at its first occurrence. The cut is skipped when the headline is
    // under ten units or when nothing follows the mark's space.
    if (headlineLength < 10 || length - headlineLength - 1 <= 0) continue;
    text.title = summary.left(headlineLength);
    text.preview = summary.mid(headlineLength + 1).trimmed();
    return text;
  }
  text.title = summary;
  return text;
}

ArticleCellText ArticleCellText::forItem(const Item& item) {
  const QString title = item.title().value_or(QString());
  if (title.isEmpty() || title == QLatin1String("No title"))
    return fromSummary(item.summary().value_or(QString()));
  ArticleCellText text;
  text.rightToLeft = isRightToLeft(title);
  if (item.type().value_or(0) >= firstMastodonType) {
    const PostHeadline split = splitHeadline(title);
    text.title = split.headline;
    text.preview = split.rest;
    return text;
  }
  text.title = title;
  text.preview = item.summary().value_or(QString());
  return text;
}

}  // namespace tidewell
