/*
 * Replaces placeholder words in a page by scanning the text once and copying it piece by piece
 * into a new string, looking each word up in the given table.
 */
#include "reader/PlaceholderFill.h"

namespace tidewell {

namespace {
const QString kPrefix = QStringLiteral("QUORVIK");

bool isPlaceholderLetter(QChar c) {
  return c >= u'A' && c <= u'Z';
}
}  // namespace

QString PlaceholderFill::fill(const QString& page, const QHash<QString, QString>& values) {
  QString result;
  result.reserve(page.size() + 1024);
  qsizetype position = 0;
  while (position < page.size()) {
    const qsizetype start = page.indexOf(kPrefix, position);
    if (start < 0) break;
    // A word is the prefix plus the longest run of A to Z after it, so QUORVIKFEEDTITLES is looked
    // up as itself, not as QUORVIKFEEDTITLE followed by S.
    qsizetype end = start + kPrefix.size();
    while (end < page.size() && isPlaceholderLetter(page.at(end))) ++end;
    result += QStringView(page).mid(position, start - position);
    const QString word = page.mid(start, end - start);
    const auto value = values.constFind(word);
    result += value == values.constEnd() ? word : *value;
    // Scanning continues in the source page after the word and never in the inserted value, so
    // values are not searched again.
    position = end;
  }
  result += QStringView(page).mid(position);
  return result;
}

}  // namespace tidewell
