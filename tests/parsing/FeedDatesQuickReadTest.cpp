// The usual RSS and Atom date shapes are read without ICU; these tests hold
// that reading to exactly what the pattern lists give for the same text.

#include "parsing/FeedDates.h"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tidewell;

namespace {

// Reference reading built only from the pattern lists: RFC 822 patterns, then RFC 3339, then RFC
// 822 again after padding a one-digit offset hour; parseRssDate must give the same instant or the
// same absence.
std::optional<QDateTime> patternRssDate(const QString& text) {
  // Whitespace around the text is removed before any pattern is tried, so the reference accepts it
  // as well.
  const QString trimmed = text.trimmed();
  if (auto date = parseDateWithPatterns(trimmed, rfc822DateFormats())) return date;
  if (auto date = parseDateWithPatterns(trimmed, rfc3339DateFormats())) return date;
  QString repaired = trimmed;
  // Inserts a 0 between the sign and a single hour digit: "+5:30" becomes "+05:30".
  repaired.replace(QRegularExpression(QStringLiteral(R"(([+-])(\d:\d{2}))")), QStringLiteral("\\10\\2"));
  return parseDateWithPatterns(repaired, rfc822DateFormats());
}

// UTC with milliseconds, or "nothing", so a wrong instant and a missing date both show as readable
// text in a failure.
QString iso(const std::optional<QDateTime>& date) {
  return date ? date->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("nothing");
}

void expectSameAsPatterns(const QString& text) {
  EXPECT_EQ(iso(parseRssDate(text)), iso(patternRssDate(text))) << qPrintable(text);
  // The Atom reading is held to the RFC 3339 patterns alone, with no trimming and no offset
  // repair.
  EXPECT_EQ(iso(parseAtomDate(text)), iso(parseDateWithPatterns(text, rfc3339DateFormats())))
      << qPrintable(text);
}

}  // namespace

TEST(FeedDatesQuickRead, AgreesWithThePatternsOnEdgeCases) {
  // Texts near each edge: weekday and date that disagree, leap days, offsets of 24 hours or 60
  // minutes, 24:00 and second 60, years before 1900 and at 9999, two-digit years and days, extra
  // spaces and trailing junk; only agreement is checked, not acceptance.
  const char* const texts[] = {
      "Tue, 03 Jun 2025 09:39:21 +0000",
      "Tue, 03 Jun 2025 09:39:21 GMT",
      "Mon, 03 Jun 2025 09:39:21 GMT",
      "Tue, 3 Jun 2025 09:39:21 UTC",
      "Tue, 03 Jun 2025 09:39:21 UT",
      "Tue, 03 Jun 2025 09:39:21 Z",
      "Tue, 03 Jun 2025 09:39:21 -0530",
      "Tue, 03 Jun 2025 09:39:21 +2359",
      "Tue, 03 Jun 2025 09:39:21 +2400",
      "Tue, 03 Jun 2025 09:39:21 +0060",
      "Tue, 03 Jun 2025 09:39:21 EST",
      "Tue, 03 jun 2025 09:39:21 GMT",
      "Tue, 03 Jun 2025 24:00:00 GMT",
      "Tue, 03 Jun 2025 23:59:60 GMT",
      "Tue, 03 Jun 2025 23:60:00 GMT",
      "03 Jun 2025 09:39:21 GMT",
      "Tue, 03 Jun 1500 09:39:21 GMT",
      "Tue, 03 Jun 1899 09:39:21 GMT",
      "Mon, 01 Jan 1900 00:00:00 +0100",
      "Sat, 31 Dec 9999 23:59:59 -2359",
      "Tue, 31 Feb 2025 09:39:21 GMT",
      "Thu, 29 Feb 2024 09:39:21 GMT",
      "Thu, 29 Feb 2023 09:39:21 GMT",
      "Thu, 29 Feb 1900 09:39:21 GMT",
      "Tue, 29 Feb 2000 09:39:21 GMT",
      "Tue, 00 Jun 2025 09:39:21 GMT",
      "Tue, 003 Jun 2025 09:39:21 GMT",
      "Tue, 03 Jun 25 09:39:21 GMT",
      "Tue, 03 Jun 2025 9:39:21 GMT",
      "Tue,  03 Jun 2025 09:39:21 GMT",
      "Tue, 03 Jun 2025 09:39:21 +00:00",
      "Tue, 03 Jun 2025 09:39:21 +5:30",
      "Tue, 03 Jun 2025 09:39:21GMT",
      "Tue, 03 Jun 2025 09:39:21 GMTX",
      "Tue, 03 Jun 2025 09:39:21 +01000",
      "Tue, 03 Jun 2025 09:39 GMT",
      " Tue, 03 Jun 2025 09:39:21 GMT\n",
      "2024-01-01T06:30:00Z",
      "2024-01-01T06:30:00+05:30",
      "2024-01-01T06:30:00-0500",
      "2024-01-01T06:30:00.123Z",
      "2024-01-01T06:30:00.5Z",
      "2024-01-01T06:30:00.123456Z",
      "2024-01-01T06:30:00.123",
      "2024-01-01T06:30:00.123+01:00",
      "2024-01-01T06:30:00",
      "2024-01-01 06:30:00Z",
      "2024-01-01 06:30:00",
      "2024-01-01 06:30:00.123Z",
      "2024-01-01 06:30:00+0200",
      "2024-01-01T06:30:00z",
      "2024-01-01T06:30:00+00",
      "2024-01-01T06:30:00+24:00",
      "2024-01-01T06:30:00+23:59",
      "2024-01-01T06:30:00+05:60",
      "2024-1-01T06:30:00Z",
      "2024-01-01T06:30:00 Z",
      "2024-01-01T06:30:00UTC",
      "2024-02-30T06:30:00Z",
      "2024-13-01T06:30:00Z",
      "1899-12-31T23:59:59Z",
      "1900-01-01T00:00:00+01:00",
      "9999-12-31T23:59:59-23:59",
      "2024-01-01T06:30:00+05:30x",
      " 2024-01-01T06:30:00Z",
      "2024-01-01T06:30:00Z ",
      "2024-01-01T06:30",
      "02024-01-01T06:30:00Z",
  };
  for (const char* text : texts) expectSameAsPatterns(QString::fromUtf8(text));
}

// Many instants across two centuries, in every shape the quick reading takes.
TEST(FeedDatesQuickRead, AgreesWithThePatternsOnGeneratedDates) {
  // The C locale gives English month and weekday names whatever the system locale is.
  const QLocale c = QLocale::c();
  // Offsets in minutes, on both sides of UTC and including non-whole hours: 330 is +05:30, 845 is
  // +14:05, 1439 is +23:59.
  const int offsets[] = {0, 60, -300, 330, -570, 845, -720, 1439};
  // Fixed seed and fixed update step, so every run tries the same 300 instants.
  quint64 state = 0x9e3779b97f4a7c15ull;
  const qint64 first = QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
  const qint64 last = QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
  for (int sample = 0; sample < 300; ++sample) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shifted state modulo the span picks a second from 1900-01-01 up to, but not including,
    // 2100-01-01.
    const qint64 seconds = first + qint64((state >> 16) % quint64(last - first));
    // The eight offsets are used in turn, sample 0 with 0, sample 1 with 60, and so on.
    const int offset = offsets[sample % 8];
    // The instant is shown in that offset, so the formatted fields are local wall time that the
    // offset must turn back into the same instant.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offset * 60);
    const QString sign = offset < 0 ? QStringLiteral("-") : QStringLiteral("+");
    // Two-digit hours and minutes of the absolute offset; -570 gives sign "-", hours "09" and
    // minutes "30".
    const QString hours = QStringLiteral("%1").arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'));
    const QString minutes = QStringLiteral("%1").arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    const QString rfc822 = c.toString(local, QStringLiteral("d MMM yyyy HH:mm:ss"));
    const QString weekday = c.toString(local, QStringLiteral("ddd, "));
    // The next day's weekday, so the second text pairs the date with a weekday that does not match
    // it.
    const QString otherWeekday = c.toString(local.addDays(1), QStringLiteral("ddd, "));
    const QString rfc3339 = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    const QString spaced = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Three-digit fraction from sample * 7 % 1000; sample 3 gives ".021".
    const QString milliseconds = QStringLiteral(".%1").arg(sample * 7 % 1000, 3, 10, QLatin1Char('0'));
    // Eleven shapes: RFC 822 with numeric offset, with a mismatched weekday, without weekday, with
    // GMT and with UTC; RFC 3339 with a colon offset, with fraction and colonless offset, with
    // fraction and Z, without zone; and the space-separated form with and without an offset.
    const QStringList texts{
        weekday + rfc822 + QLatin1Char(' ') + sign + hours + minutes,
        otherWeekday + rfc822 + QLatin1Char(' ') + sign + hours + minutes,
        rfc822 + QLatin1Char(' ') + sign + hours + minutes,
        weekday + rfc822 + QStringLiteral(" GMT"),
        weekday + rfc822 + QStringLiteral(" UTC"),
        rfc3339 + sign + hours + QLatin1Char(':') + minutes,
        rfc3339 + milliseconds + sign + hours + minutes,
        rfc3339 + milliseconds + QLatin1Char('Z'),
        rfc3339,
        spaced + sign + hours + QLatin1Char(':') + minutes,
        spaced,
    };
    for (const QString& text : texts) expectSameAsPatterns(text);
  }
}
