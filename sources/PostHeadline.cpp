/*
 * Cuts a post's text into a short headline and the rest. Leading mentions, links and "RT" are
 * stripped first, and a trailing bracketed source wins outright. Otherwise each separator proposes
 * a cut at its first occurrence, and the shortest resulting headline is taken. Lengths are
 * measured with graphemeCount, and both parts are capitalized by capitalizingFirstLetter, which
 * leaves the listed product-name prefixes alone.
 */
#include "sources/PostHeadline.h"

#include "platform/text/Graphemes.h"
#include "sources/MastodonMessage.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace tidewell {

namespace {

// Order matters: among headlines of equal length the earlier separator wins, because the sort in
// splitHeadline is stable.
const QStringList& separators() {
  static const QStringList list = {
      QStringLiteral("- "),      QStringLiteral("–\u00A0"), QStringLiteral("– "), QStringLiteral(". "),
      QStringLiteral("? "),      QStringLiteral("! "),      QStringLiteral(": "), QStringLiteral(", "),
      QStringLiteral("\u2026 "), QStringLiteral("; "),
  };
  return list;
}

// "?", "!" and "…" carry meaning at the end of a headline; these do not.
const QStringList& trailingMarksToDrop() {
  static const QStringList list = {QStringLiteral(":"), QStringLiteral("–"), QStringLiteral(","),
                                   QStringLiteral("."), QStringLiteral("-"), QStringLiteral(";")};
  return list;
}

// A title before a name ends in ". " but does not end a headline.
const QStringList& titlesThatAreNotHeadlines() {
  static const QStringList list = {QStringLiteral("Dr."), QStringLiteral("Mr."), QStringLiteral("Ms.")};
  return list;
}

// Compared case-sensitively at the start, so "iPhone" stays as written but "iphone" is
// capitalized.
const QStringList& prefixesKeptAsWritten() {
  static const QStringList list = {QStringLiteral("iP"), QStringLiteral("iO"), QStringLiteral("iM")};
  return list;
}

// A comma ends a headline only when what comes before it is long enough to stand alone.
constexpr qsizetype shortestHeadlineBeforeComma = 30;

// Leading mentions, links and "RT" are noise, not part of a headline.
QString withoutNoiseWords(const QString& text) {
  QString cleaned;
  bool keptAWord = false;
  for (const QString& word : text.split(QLatin1Char(' '))) {
    // An "@" word is dropped only before the first kept word; later mentions stay.
    const bool leadingMention = word.startsWith(QLatin1Char('@')) && !keptAWord;
    // A link is dropped wherever it stands, since any word containing "http" goes.
    if (leadingMention || word.contains(QLatin1String("http")) || word == QLatin1String("RT")) continue;
    cleaned += word + QLatin1Char(' ');
    keptAWord = true;
  }
  return cleaned;
}

QString cleanedText(const QString& text) {
  const QString cleaned = withoutNoiseWords(text);
  // With fewer than four graphemes left, the raw text is used untouched, quotes included: "@ann
  // hi" cleans to "hi " (3), so "@ann hi" is returned.
  if (graphemeCount(cleaned) < 4) return text;
  QString trimmed = cleaned.trimmed();
  // Straight and curly double quotes are removed anywhere in the text, not only at its ends.
  trimmed.remove(QLatin1Char('"'));
  trimmed.remove(QChar(0x201C));
  trimmed.remove(QChar(0x201D));
  return trimmed;
}

// "Some title (Source)": the title is the headline and the source the rest.
std::optional<PostHeadline> splitAtBracketedSource(const QString& text) {
  // Exactly one " (" is allowed; a second would split the text into three parts.
  if (!text.contains(QLatin1String(" (")) || !text.endsWith(QLatin1Char(')'))) return std::nullopt;
  const QStringList parts = text.split(QLatin1String(" ("));
  if (parts.size() != 2) return std::nullopt;
  const qsizetype titleLength = graphemeCount(parts[0]);
  // The title must be 11 to 59 graphemes long.
  if (titleLength <= 10 || titleLength > 59) return std::nullopt;
  // chopped(1) drops the closing bracket: "City library reopens (Local News)" gives "City library
  // reopens" and "Local News".
  return PostHeadline{capitalizingFirstLetter(parts[0]), capitalizingFirstLetter(parts[1].chopped(1))};
}

std::optional<MastodonMessage> candidateAt(const QString& text, const QString& separator) {
  // Only the first occurrence of each separator is considered.
  const qsizetype position = text.indexOf(separator);
  if (position < 0) return std::nullopt;
  // The mark is kept and its trailing space dropped: "Big news! More" gives "Big news!".
  QString headline = text.left(position) + separator.chopped(1);
  const qsizetype headlineLength = graphemeCount(headline);
  // A title such as "Dr." is rejected only when it is the whole headline, that is, when the text
  // begins with it.
  if (headlineLength < 3 || titlesThatAreNotHeadlines().contains(headline)) return std::nullopt;
  // The comma counts towards the 30, since it is still part of the headline here.
  if (separator == QLatin1String(", ") && headlineLength < shortestHeadlineBeforeComma) return std::nullopt;
  // At most one mark is chopped: "Hello:" becomes "Hello", while "?", "!" and "…" are kept.
  for (const QString& mark : trailingMarksToDrop()) {
    if (headline.endsWith(mark)) {
      headline.chop(mark.size());
      break;
    }
  }
  // The rest starts right after the separator and is trimmed only in splitHeadline.
  return MastodonMessage{headline, text.mid(position + separator.size())};
}

}  // namespace

PostHeadline splitHeadline(const QString& text) {
  const QString cleaned = cleanedText(text);
  // A bracketed source is checked before any separator.
  if (std::optional<PostHeadline> bracketed = splitAtBracketedSource(cleaned)) return *bracketed;

  std::vector<MastodonMessage> candidates;
  for (const QString& separator : separators())
    if (std::optional<MastodonMessage> candidate = candidateAt(cleaned, separator))
      candidates.push_back(*candidate);
  // Separators earlier in the list win among headlines of equal length.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const MastodonMessage& a, const MastodonMessage& b) {
                     return graphemeCount(*a.title) < graphemeCount(*b.title);
                   });

  // With no separator found, the whole cleaned text becomes the headline and the rest is empty.
  if (candidates.empty()) return PostHeadline{capitalizingFirstLetter(cleaned), QString()};
  // For "Big news: the park reopens. Come by", ": " gives "Big news" (8) and ". " a longer
  // headline, so "Big news" wins and "The park reopens. Come by" is the rest.
  const MastodonMessage& shortest = candidates.front();
  return PostHeadline{capitalizingFirstLetter(*shortest.title),
                      capitalizingFirstLetter(shortest.message->trimmed())};
}

QString capitalizingFirstLetter(const QString& text) {
  for (const QString& prefix : prefixesKeptAsWritten())
    if (text.startsWith(prefix)) return text;
  // The prefix check comes first, so an empty text reaches this line only after no prefix matched.
  if (text.isEmpty()) return text;
  // A character outside the Basic Multilingual Plane spans two UTF-16 units and is title-cased as
  // one code point.
  const bool surrogatePair = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate();
  const char32_t first = surrogatePair ? QChar::surrogateToUcs4(text[0], text[1]) : text[0].unicode();
  const char32_t titled = QChar::toTitleCase(first);
  // The result is trimmed after capitalizing, so a leading space is what gets title-cased and the
  // first letter after it stays as written.
  return (QString::fromUcs4(&titled, 1) + text.mid(surrogatePair ? 2 : 1)).trimmed();
}

}  // namespace tidewell
