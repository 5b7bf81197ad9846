#include "platform/text/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>

namespace tidewell {

namespace {

// Below U+0300 there are no combining marks, joiners or regional indicators, so
// every code unit is a cluster of its own; only CR LF joins into one.
bool isOneClusterPerUnit(QStringView text) {
  for (QChar character : text)
    if (character.unicode() >= 0x300 || character == QLatin1Char('\r')) return false;
  return true;
}

icu::BreakIterator* clusterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

// Walks the clusters of `text` until `limit` have been passed; answers how many
// were passed and, through `end`, the code unit offset after the last one.
qsizetype walkClusters(const QString& text, qsizetype limit, qsizetype* end) {
  icu::BreakIterator* iterator = clusterIterator();
  if (!iterator) {
    *end = std::min(limit, text.size());
    return *end;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* utext =
      utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
  if (U_FAILURE(status)) {
    *end = std::min(limit, text.size());
    return *end;
  }
  iterator->setText(utext, status);
  qsizetype passed = 0;
  qsizetype offset = 0;
  for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE && passed < limit;
       boundary = iterator->next()) {
    offset = boundary;
    ++passed;
  }
  // Detach the iterator from the caller's buffer before it can go away.
  iterator->setText(icu::UnicodeString());
  utext_close(utext);
  *end = offset;
  return passed;
}

// The last cluster boundary at or before `offset` (0 < offset < text.size()).
qsizetype boundaryAtOrBefore(const QString& text, qsizetype offset) {
  // Below U+0300 only CR LF joins; two such units around the cut are two clusters.
  if (isOneClusterPerUnit(QStringView(text).mid(offset - 1, 2))) return offset;
  icu::BreakIterator* iterator = clusterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext =
      iterator ? utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status)
               : nullptr;
  if (!utext || U_FAILURE(status)) {
    utext_close(utext);
    // Without ICU at least a surrogate pair stays whole.
    return text.at(offset).isLowSurrogate() && text.at(offset - 1).isHighSurrogate() ? offset - 1 : offset;
  }
  iterator->setText(utext, status);
  // ICU moves an offset inside a surrogate pair back to the pair's start before
  // looking for the boundary that precedes it, so the search starts there.
  const bool insidePair = text.at(offset).isLowSurrogate() && text.at(offset - 1).isHighSurrogate();
  const int32_t position = int32_t(insidePair ? offset - 1 : offset);
  const int32_t boundary = iterator->isBoundary(position) ? position : iterator->preceding(position);
  iterator->setText(icu::UnicodeString());
  utext_close(utext);
  return boundary == icu::BreakIterator::DONE ? 0 : qsizetype(boundary);
}

}  // namespace

qsizetype graphemeCount(const QString& text) {
  if (isOneClusterPerUnit(text)) return text.size();
  qsizetype end = 0;
  return walkClusters(text, text.size(), &end);
}

QString graphemePrefix(const QString& text, qsizetype count) {
  if (count <= 0) return QString();
  if (text.size() <= count) return text;
  if (isOneClusterPerUnit(QStringView(text).left(count + 1))) return text.left(count);
  qsizetype end = 0;
  walkClusters(text, count, &end);
  return text.left(end);
}

QString graphemePrefixWithinLength(const QString& text, qsizetype length) {
  if (text.size() <= length) return text;
  if (length <= 0) return QString();
  return text.left(boundaryAtOrBefore(text, length));
}

}  // namespace tidewell
