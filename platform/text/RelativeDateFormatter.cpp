/*
 * Words the gap between two moments using ICU's relative date formatter. Both moments are moved to
 * local time, and the gap from the earlier to the later is counted in whole calendar units. The
 * largest nonzero unit is then formatted, with a negative amount for the past. One formatter is
 * built on first use and shared by all calls.
 */
#include "platform/text/RelativeDateFormatter.h"

#include <QLocale>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <memory>
#include <mutex>

namespace tidewell {

namespace {

struct Difference {
  qint64 amount = 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
};

// Whole calendar units from `from` to the later `to`, largest unit first, the
// way a calendar counts them (a month is not 30 days).
Difference largestDifference(const QDateTime& from, const QDateTime& to) {
  // Subtracting year numbers over-counts when the anniversary has not come yet, so one year is
  // taken back.
  qint64 years = to.date().year() - from.date().year();
  if (years > 0 && from.addYears(int(years)) > to) --years;
  QDateTime cursor = from.addYears(int(years));
  if (years != 0) return {years, UDAT_REL_UNIT_YEAR};
  // Counts whole months from the cursor. The count stays below 12 because there are no whole
  // years.
  qint64 months = 0;
  while (months < 12 && cursor.addMonths(int(months + 1)) <= to) ++months;
  if (months != 0) return {months, UDAT_REL_UNIT_MONTH};
  // daysTo counts midnights, so one day is taken back when adding that many days overshoots.
  // Example: from 23:00 to 01:00 the next day, daysTo gives 1 but one day later is past `to`. Days
  // become 0, and the 7200 seconds give 2 hours.
  const qint64 days = cursor.daysTo(to) - (cursor.addDays(cursor.daysTo(to)) > to ? 1 : 0);
  // Weeks are truncated: 13 days give 1 week.
  if (days >= 7) return {days / 7, UDAT_REL_UNIT_WEEK};
  if (days != 0) return {days, UDAT_REL_UNIT_DAY};
  const qint64 seconds = cursor.secsTo(to);
  if (seconds >= 3600) return {seconds / 3600, UDAT_REL_UNIT_HOUR};
  if (seconds >= 60) return {seconds / 60, UDAT_REL_UNIT_MINUTE};
  return {seconds, UDAT_REL_UNIT_SECOND};
}

const icu::RelativeDateTimeFormatter* sharedFormatter() {
  static std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
  static std::once_flag made;
  // The formatter is built once. If ICU fails, it stays null and every call answers empty, with no
  // retry. The locale is read only at this first use.
  std::call_once(made, [] {
    UErrorCode status = U_ZERO_ERROR;
    // Qt names the POSIX locale "C", which ICU does not know; its English
    // counterpart keeps "1 week ago" singular.
    const QLocale userLocale;
    const QByteArray name =
        userLocale.language() == QLocale::C ? QByteArray("en_US_POSIX") : userLocale.name().toUtf8();
    const icu::Locale locale(name.constData());
    auto candidate = std::make_unique<icu::RelativeDateTimeFormatter>(locale, status);
    if (U_SUCCESS(status)) formatter = std::move(candidate);
  });
  return formatter.get();
}

}  // namespace

QString RelativeDateFormatter::localizedString(const QDateTime& date, const QDateTime& relativeTo) {
  const icu::RelativeDateTimeFormatter* formatter = sharedFormatter();
  if (!formatter || !date.isValid() || !relativeTo.isValid()) return QString();
  const QDateTime localDate = date.toLocalTime();
  const QDateTime localNow = relativeTo.toLocalTime();
  // Equal moments count as future, with an amount of zero.
  const bool past = localDate < localNow;
  const Difference difference =
      past ? largestDifference(localDate, localNow) : largestDifference(localNow, localDate);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  // A negative amount asks for past wording, a positive one for future wording.
  formatter->formatNumeric(double(past ? -difference.amount : difference.amount), difference.unit, text,
                           status);
  if (U_FAILURE(status)) return QString();
  // ICU and Qt both store UTF-16, so the buffer is copied without conversion.
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace tidewell
