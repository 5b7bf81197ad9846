#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace tidewell {

// A date formatter over a UTS #35 pattern (ICU SimpleDateFormat) with a fixed
// locale and time zone. Parsing is strict: the whole text must be read, and a
// text with anything left over gives nothing. Not thread-safe; use `cached`,
// which hands each thread its own instance per pattern.
class DateFormatter {
 public:
  static constexpr const char* defaultLocale = "en_US_POSIX";

  // `timeZone` is an ICU zone name ("GMT", "Europe/Berlin") or a custom offset
  // such as "GMT+05:30"; see `timeZoneForOffset`.
  explicit DateFormatter(const QString& pattern, const QString& timeZone = QStringLiteral("GMT"),
                         const QString& locale = QString::fromLatin1(defaultLocale));
  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  // The calling thread's formatter for this pattern, zone and locale, built on
  // first use and kept for the life of the thread.
  static DateFormatter& cached(const QString& pattern, const QString& timeZone = QStringLiteral("GMT"),
                               const QString& locale = QString::fromLatin1(defaultLocale));

  static QString timeZoneForOffset(int secondsFromGmt);

  // False when ICU refused the pattern, zone or locale; such a formatter reads
  // no date and writes an empty text.
  bool isValid() const;
  const QString& pattern() const { return pattern_; }

  std::optional<QDateTime> date(QStringView text);
  QString string(const QDateTime& date);

 private:
  struct Engine;
  QString pattern_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace tidewell
