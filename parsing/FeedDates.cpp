#include "parsing/FeedDates.h"

#include "platform/text/DateFormatter.h"

#include <vector>

namespace tidewell {

namespace {

// The calling thread's formatters for one list in GMT, built once, so a feed
// of a thousand dates costs no pattern compilation and no cache lookups.
std::vector<DateFormatter*> makeFormatters(const QStringList& patterns) {
  std::vector<DateFormatter*> formatters;
  formatters.reserve(patterns.size());
  for (const QString& pattern : patterns) formatters.push_back(&DateFormatter::cached(pattern));
  return formatters;
}

const std::vector<DateFormatter*>& rfc822Formatters() {
  thread_local const std::vector<DateFormatter*> formatters = makeFormatters(rfc822DateFormats());
  return formatters;
}

const std::vector<DateFormatter*>& rfc3339Formatters() {
  thread_local const std::vector<DateFormatter*> formatters = makeFormatters(rfc3339DateFormats());
  return formatters;
}

std::optional<QDateTime> firstDate(const std::vector<DateFormatter*>& formatters, QStringView text) {
  for (DateFormatter* formatter : formatters)
    if (std::optional<QDateTime> date = formatter->date(text)) return date;
  return std::nullopt;
}

bool isDigit(QStringView text, qsizetype at) {
  return at < text.size() && text.at(at).isDigit();
}

// Gives a one-digit hour offset its leading zero: "+5:30" becomes "+05:30".
// Same result as replacing "([+-])(\d:\d{2})" by "$10$2".
QString repairingShortOffsets(const QString& text) {
  QString result;
  result.reserve(text.size() + 2);
  qsizetype position = 0;
  while (position < text.size()) {
    const QChar character = text.at(position);
    const bool isSign = character == QLatin1Char('+') || character == QLatin1Char('-');
    if (isSign && isDigit(text, position + 1) && position + 2 < text.size() &&
        text.at(position + 2) == QLatin1Char(':') && isDigit(text, position + 3) &&
        isDigit(text, position + 4)) {
      result += character;
      result += QLatin1Char('0');
      result += QStringView(text).mid(position + 1, 4);
      position += 5;
      continue;
    }
    result += character;
    ++position;
  }
  return result;
}

}  // namespace

const QStringList& rfc822DateFormats() {
  static const QStringList formats{
      QStringLiteral("EEE, d MMM yy HH:mm:ss zzz"), QStringLiteral("EEE, d MMM yyyy HH:mm:ss zzz"),
      QStringLiteral("EEE, d MMM yyyy HH:mm zzz"),  QStringLiteral("EEE, d MMM yyyy HH:mm:ss"),
      QStringLiteral("EEE, d MMM yyyy HH:mm"),      QStringLiteral("d MMM yyyy HH:mm:ss zzz"),
      QStringLiteral("d MMM yyyy HH:mm zzz"),       QStringLiteral("d MMM yyyy HH:mm:ss"),
      QStringLiteral("d MMM yyyy HH:mm"),           QStringLiteral("EEE, d MMM yyyy, HH:mm:ss zzz"),
      QStringLiteral("EEE, dd MMM yyyy HH:mm:ssZ"),
  };
  return formats;
}

const QStringList& rfc3339DateFormats() {
  // The last pattern's trailing apostrophe opens a literal that closes nothing;
  // it is kept as written because every reader of these lists shares it.
  static const QStringList formats{
      QStringLiteral("yyyy'-'MM'-'dd'T'HH':'mm':'ssZZZ"),
      QStringLiteral("yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZZZ"),
      QStringLiteral("yyyy'-'MM'-'dd'T'HH':'mm':'ss"),
      QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm':'ssZZZ"),
      QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm':'ss"),
      QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm'"),
  };
  return formats;
}

std::optional<QDateTime> parseRssDate(const QString& text) {
  const QString trimmed = text.trimmed();
  if (std::optional<QDateTime> date = firstDate(rfc822Formatters(), trimmed)) return date;
  if (std::optional<QDateTime> date = firstDate(rfc3339Formatters(), trimmed)) return date;
  if (!trimmed.contains(QLatin1Char('+')) && !trimmed.contains(QLatin1Char('-'))) return std::nullopt;
  return firstDate(rfc822Formatters(), repairingShortOffsets(trimmed));
}

std::optional<QDateTime> parseAtomDate(const QString& text) {
  return firstDate(rfc3339Formatters(), text);
}

std::optional<QDateTime> parseDateWithPatterns(const QString& text, const QStringList& patterns,
                                               const QString& timeZone) {
  for (const QString& pattern : patterns)
    if (std::optional<QDateTime> date = DateFormatter::cached(pattern, timeZone).date(text)) return date;
  return std::nullopt;
}

}  // namespace tidewell
