#include "platform/text/DateFormatter.h"

#include <QHash>

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

namespace tidewell {

struct DateFormatter::Engine {
  std::unique_ptr<icu::SimpleDateFormat> format;
  bool readsFractionalSeconds = false;
};

namespace {

icu::UnicodeString aliasOf(QStringView text) {
  // Read-only alias: ICU reads the Qt buffer in place, no copy per parse.
  return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()),
                            static_cast<int32_t>(text.size()));
}

icu::UnicodeString copyOf(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                            static_cast<int32_t>(text.size()));
}

// Whether the pattern has an "S" field: letters inside quotes are literal text.
bool hasFractionalSecondField(const QString& pattern) {
  bool quoted = false;
  for (QChar character : pattern) {
    if (character == QLatin1Char('\'')) {
      quoted = !quoted;
    } else if (!quoted && character == QLatin1Char('S')) {
      return true;
    }
  }
  return false;
}

// ICU scales a fraction of a second by a power of ten kept in 32 bits; from
// 35 digits on that power wraps to zero and the division by it kills the
// process. No pattern reads such a run as a date.
constexpr qsizetype firstFatalFractionDigits = 35;

bool hasDigitRunOf(QStringView text, qsizetype length) {
  qsizetype run = 0;
  for (qsizetype at = 0; at < text.size(); ++at) {
    char32_t codePoint = text[at].unicode();
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      codePoint = QChar::surrogateToUcs4(text[at], text[at + 1]);
      ++at;
    }
    run = QChar::isDigit(codePoint) ? run + 1 : 0;
    if (run >= length) return true;
  }
  return false;
}

// Outside this range a millisecond count no longer fits the integer QDateTime
// takes; ICU can produce such dates from absurd years.
constexpr double maximumMilliseconds = 8.0e15;

}  // namespace

DateFormatter::DateFormatter(const QString& pattern, const QString& timeZone, const QString& locale)
    : pattern_(pattern), engine_(std::make_unique<Engine>()) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale icuLocale(locale.toUtf8().constData());
  auto format = std::make_unique<icu::SimpleDateFormat>(copyOf(pattern), icuLocale, status);
  if (U_FAILURE(status)) return;
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(copyOf(timeZone));
  if (*zone == icu::TimeZone::getUnknown()) {
    delete zone;
    return;
  }
  format->adoptTimeZone(zone);
  format->setLenient(false);
  engine_->format = std::move(format);
  engine_->readsFractionalSeconds = hasFractionalSecondField(pattern);
}

DateFormatter::~DateFormatter() = default;

DateFormatter& DateFormatter::cached(const QString& pattern, const QString& timeZone, const QString& locale) {
  thread_local QHash<QString, std::shared_ptr<DateFormatter>> formatters;
  const QString key = pattern + QChar(0x1f) + timeZone + QChar(0x1f) + locale;
  auto found = formatters.constFind(key);
  if (found != formatters.constEnd()) return **found;
  auto formatter = std::make_shared<DateFormatter>(pattern, timeZone, locale);
  formatters.insert(key, formatter);
  return *formatter;
}

QString DateFormatter::timeZoneForOffset(int secondsFromGmt) {
  const int minutes = std::abs(secondsFromGmt) / 60;
  return QStringLiteral("GMT%1%2:%3")
      .arg(secondsFromGmt < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool DateFormatter::isValid() const {
  return engine_->format != nullptr;
}

std::optional<QDateTime> DateFormatter::date(QStringView text) {
  if (!engine_->format || text.isEmpty()) return std::nullopt;
  if (engine_->readsFractionalSeconds && hasDigitRunOf(text, firstFatalFractionDigits)) return std::nullopt;
  const icu::UnicodeString source = aliasOf(text);
  icu::ParsePosition position(0);
  const UDate milliseconds = engine_->format->parse(source, position);
  if (position.getErrorIndex() != -1 || position.getIndex() != source.length()) return std::nullopt;
  if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > maximumMilliseconds) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), Qt::UTC);
}

QString DateFormatter::string(const QDateTime& date) {
  if (!engine_->format || !date.isValid()) return QString();
  icu::UnicodeString result;
  engine_->format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), result);
  return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

}  // namespace tidewell
