#include "parsing/FeedDates.h"

#include "platform/text/DateFormatter.h"

#include <initializer_list>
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

// Most feeds write their dates in one of two shapes: "Tue, 10 Jun 2003
// 04:00:00 GMT" and "2003-06-10T04:00:00Z". Those are read here by hand, with
// exactly the result the pattern lists give (ICU costs microseconds per date);
// every other text, and any doubtful detail, is left to the patterns.
class DateText {
 public:
  explicit DateText(QStringView text) : text_(text) {}

  bool atEnd() const { return at_ == text_.size(); }
  bool next(char16_t character) {
    if (at_ >= text_.size() || text_[at_] != character) return false;
    ++at_;
    return true;
  }
  bool nextIsOneOf(char16_t first, char16_t second) const {
    return at_ < text_.size() && (text_[at_] == first || text_[at_] == second);
  }
  // Exactly `count` digits, not followed by another digit.
  std::optional<int> number(int count) {
    const qsizetype length = digitRun();
    if (length != count) return std::nullopt;
    return takeDigits(count);
  }
  std::optional<int> numberOfOneOrTwoDigits() {
    const qsizetype length = digitRun();
    if (length < 1 || length > 2) return std::nullopt;
    return takeDigits(int(length));
  }
  // One of the names, spelt exactly; its index.
  std::optional<int> name(std::initializer_list<QLatin1String> names) {
    int index = 0;
    for (QLatin1String candidate : names) {
      if (hasAt(candidate)) {
        at_ += candidate.size();
        return index;
      }
      ++index;
    }
    return std::nullopt;
  }
  bool rest(QLatin1String expected) {
    if (text_.mid(at_) != expected) return false;
    at_ = text_.size();
    return true;
  }

 private:
  // Whether the text continues with `expected`, compared unit by unit: the
  // names are short, and a call per candidate cost more than the comparing.
  bool hasAt(QLatin1String expected) const {
    if (text_.size() - at_ < expected.size()) return false;
    for (qsizetype i = 0; i < expected.size(); ++i)
      if (text_[at_ + i].unicode() != static_cast<unsigned char>(expected[i].toLatin1())) return false;
    return true;
  }
  qsizetype digitRun() const {
    qsizetype end = at_;
    while (end < text_.size() && text_[end] >= u'0' && text_[end] <= u'9') ++end;
    return end - at_;
  }
  int takeDigits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) value = value * 10 + (text_[at_++].unicode() - u'0');
    return value;
  }

  QStringView text_;
  qsizetype at_ = 0;
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysSinceEpoch(int year, int month, int day) {
  const int shiftedYear = year - (month <= 2);
  const int era = shiftedYear / 400;
  const int yearOfEra = shiftedYear - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return qint64(era) * 146097 + dayOfEra - 719468;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

struct ClockTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  int offsetMinutes = 0;
};

// Only years the patterns read in the Gregorian calendar with four digits;
// ICU switches to the Julian calendar before 1582.
std::optional<QDateTime> dateOf(const ClockTime& time) {
  static constexpr int monthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (time.year < 1900 || time.month < 1 || time.month > 12 || time.day < 1) return std::nullopt;
  const int monthLength = monthLengths[time.month - 1] + (time.month == 2 && isLeapYear(time.year));
  if (time.day > monthLength || time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
  const qint64 seconds = daysSinceEpoch(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
                         time.minute * 60 + time.second - qint64(time.offsetMinutes) * 60;
  return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + time.millisecond, Qt::UTC);
}

// "+hhmm" or, with `colon`, "+hh:mm"; hours below 24 as the patterns accept.
bool readNumericOffset(DateText& text, bool colon, int* minutes) {
  const bool negative = text.next(u'-');
  if (!negative && !text.next(u'+')) return false;
  const int sign = negative ? -1 : 1;
  int hours = 0;
  int extraMinutes = 0;
  if (colon) {
    const std::optional<int> hourPart = text.number(2);
    if (!hourPart || !text.next(u':')) return false;
    const std::optional<int> minutePart = text.number(2);
    if (!minutePart) return false;
    hours = *hourPart;
    extraMinutes = *minutePart;
  } else {
    const std::optional<int> both = text.number(4);
    if (!both) return false;
    hours = *both / 100;
    extraMinutes = *both % 100;
  }
  if (hours > 23 || extraMinutes > 59) return false;
  *minutes = sign * (hours * 60 + extraMinutes);
  return true;
}

// "[EEE, ]d MMM yyyy HH:mm:ss" and a zone of "GMT", "UTC", "UT", "Z" or "+hhmm".
// The patterns read the day name without checking it against the date.
std::optional<QDateTime> quickRfc822Date(QStringView source) {
  DateText text(source);
  ClockTime time;
  // The day name may be left out.
  text.name({QLatin1String("Mon, "), QLatin1String("Tue, "), QLatin1String("Wed, "), QLatin1String("Thu, "),
             QLatin1String("Fri, "), QLatin1String("Sat, "), QLatin1String("Sun, ")});
  const std::optional<int> day = text.numberOfOneOrTwoDigits();
  if (!day || !text.next(u' ')) return std::nullopt;
  const std::optional<int> month =
      text.name({QLatin1String("Jan "), QLatin1String("Feb "), QLatin1String("Mar "), QLatin1String("Apr "),
                 QLatin1String("May "), QLatin1String("Jun "), QLatin1String("Jul "), QLatin1String("Aug "),
                 QLatin1String("Sep "), QLatin1String("Oct "), QLatin1String("Nov "), QLatin1String("Dec ")});
  const std::optional<int> year = text.number(4);
  if (!month || !year || !text.next(u' ')) return std::nullopt;
  const std::optional<int> hour = text.number(2);
  if (!hour || !text.next(u':')) return std::nullopt;
  const std::optional<int> minute = text.number(2);
  if (!minute || !text.next(u':')) return std::nullopt;
  const std::optional<int> second = text.number(2);
  if (!second || !text.next(u' ')) return std::nullopt;
  if (text.nextIsOneOf(u'+', u'-')) {
    if (!readNumericOffset(text, false, &time.offsetMinutes) || !text.atEnd()) return std::nullopt;
  } else if (!text.rest(QLatin1String("GMT")) && !text.rest(QLatin1String("UTC")) &&
             !text.rest(QLatin1String("UT")) && !text.rest(QLatin1String("Z"))) {
    return std::nullopt;
  }
  time.year = *year;
  time.month = *month + 1;
  time.day = *day;
  time.hour = *hour;
  time.minute = *minute;
  time.second = *second;
  return dateOf(time);
}

// "yyyy-MM-ddTHH:mm:ss" with "Z", "+hh:mm" or "+hhmm", or with milliseconds
// and a zone, or with neither; "yyyy-MM-dd HH:mm:ss" with a zone or without.
std::optional<QDateTime> quickRfc3339Date(QStringView source) {
  DateText text(source);
  ClockTime time;
  const std::optional<int> year = text.number(4);
  if (!year || !text.next(u'-')) return std::nullopt;
  const std::optional<int> month = text.number(2);
  if (!month || !text.next(u'-')) return std::nullopt;
  const std::optional<int> day = text.number(2);
  if (!day) return std::nullopt;
  const bool withT = text.next(u'T');
  if (!withT && !text.next(u' ')) return std::nullopt;
  const std::optional<int> hour = text.number(2);
  if (!hour || !text.next(u':')) return std::nullopt;
  const std::optional<int> minute = text.number(2);
  if (!minute || !text.next(u':')) return std::nullopt;
  const std::optional<int> second = text.number(2);
  if (!second) return std::nullopt;
  bool needsZone = false;
  if (withT && text.next(u'.')) {
    const std::optional<int> millisecond = text.number(3);
    if (!millisecond) return std::nullopt;
    time.millisecond = *millisecond;
    needsZone = true;
  }
  if (text.nextIsOneOf(u'+', u'-')) {
    DateText colonForm = text;
    if (readNumericOffset(colonForm, true, &time.offsetMinutes) && colonForm.atEnd()) {
      text = colonForm;
    } else if (!readNumericOffset(text, false, &time.offsetMinutes) || !text.atEnd()) {
      return std::nullopt;
    }
  } else if (!text.rest(QLatin1String("Z")) && (needsZone || !text.atEnd())) {
    return std::nullopt;
  }
  time.year = *year;
  time.month = *month;
  time.day = *day;
  time.hour = *hour;
  time.minute = *minute;
  time.second = *second;
  return dateOf(time);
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
  if (std::optional<QDateTime> date = quickRfc822Date(trimmed)) return date;
  if (std::optional<QDateTime> date = quickRfc3339Date(trimmed)) return date;
  if (std::optional<QDateTime> date = firstDate(rfc822Formatters(), trimmed)) return date;
  if (std::optional<QDateTime> date = firstDate(rfc3339Formatters(), trimmed)) return date;
  if (!trimmed.contains(QLatin1Char('+')) && !trimmed.contains(QLatin1Char('-'))) return std::nullopt;
  return firstDate(rfc822Formatters(), repairingShortOffsets(trimmed));
}

std::optional<QDateTime> parseAtomDate(const QString& text) {
  if (std::optional<QDateTime> date = quickRfc3339Date(text)) return date;
  return firstDate(rfc3339Formatters(), text);
}

std::optional<QDateTime> parseDateWithPatterns(const QString& text, const QStringList& patterns,
                                               const QString& timeZone) {
  for (const QString& pattern : patterns)
    if (std::optional<QDateTime> date = DateFormatter::cached(pattern, timeZone).date(text)) return date;
  return std::nullopt;
}

}  // namespace tidewell
