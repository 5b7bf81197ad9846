/*
 * Carries out the text-level page search declared in the header, walking the page with
 * case-insensitive marker searches.
 */
#include "parsing/PageScanner.h"

namespace tidewell {

qsizetype PageScanner::find(QStringView marker, qsizetype from) const {
  if (from >= page_.size()) return -1;
  return page_.indexOf(marker, from, Qt::CaseInsensitive);
}

QStringView PageScanner::tagAt(qsizetype start) const {
  const qsizetype close = page_.indexOf(u'>', start);
  // Example: for "<a href=x>b" starting at 0, the tag is "<a href=x>".
  return close < 0 ? page_.sliced(start) : page_.sliced(start, close - start + 1);
}

void PageScanner::forEachTag(QStringView marker, const std::function<void(QStringView tag)>& visit) const {
  qsizetype at = 0;
  while ((at = find(marker, at)) >= 0) {
    const QStringView tag = tagAt(at);
    visit(tag);
    // Jumping past the whole tag skips any markers inside it; an unclosed tag reaches the page
    // end, where find returns -1.
    at += tag.size();
  }
}

std::optional<QStringView> PageScanner::quotedValue(QStringView tag, QStringView attribute, QChar quote) {
  const QString opening = attribute.toString() + quote;
  return valueUpTo(tag, opening, QStringView(&quote, 1));
}

std::optional<QStringView> PageScanner::valueUpTo(QStringView tag, QStringView attribute,
                                                  QStringView terminator) {
  // Only the attribute search ignores case; the terminator must match exactly.
  const qsizetype found = tag.indexOf(attribute, 0, Qt::CaseInsensitive);
  if (found < 0) return std::nullopt;
  const qsizetype start = found + attribute.size();
  const qsizetype end = tag.indexOf(terminator, start);
  if (end < 0) return std::nullopt;
  return tag.sliced(start, end - start);
}

}  // namespace tidewell
