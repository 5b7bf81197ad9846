/*
 * Pins parseRssDate and parseAtomDate to a table of expected UTC instants, checks the size and
 * ends of the two pattern lists, reads zone-less text in a named zone with parseDateWithPatterns,
 * and confirms that several threads reading at once get what one thread gets. Expected values are
 * ISO 8601 UTC strings with milliseconds, or absence, compared as text through iso.
 */
#include "parsing/FeedDates.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tidewell;

namespace {

struct DateCase {
  const char* text;
  const char* rss;  // ISO 8601 UTC, or nullptr for nothing
  // Same convention as rss; the rows show the Atom reading giving nothing for RFC 822 forms and
  // for surrounding whitespace that the RSS reading accepts.
  const char* atom;
};

QString iso(const std::optional<QDateTime>& date) {
  return date ? date->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("nothing");
}

QString expected(const char* value) {
  return value ? QString::fromUtf8(value) : QStringLiteral("nothing");
}

// Worked rows: 04:00 at +5:30 is 22:30 the day before, 04:00 EST is 09:00 UTC, 04:00 at -0700 is
// 11:00 UTC, and year "03" reads as 2003; trailing words, 31 February and a ten-digit year give
// nothing.
const DateCase dateCases[] = {
    {"Tue, 10 Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00.000Z", nullptr},
    {"Tue, 10 Jun 2003 04:00", "2003-06-10T04:00:00.000Z", nullptr},
    {"2003-12-13T18:30:02.25+01:00", "2003-12-13T17:30:02.250Z", "2003-12-13T17:30:02.250Z"},
    {"2003-12-13 18:30", "2003-12-13T18:30:00.000Z", "2003-12-13T18:30:00.000Z"},
    {" 2003-12-13T18:30:02Z\n", "2003-12-13T18:30:02.000Z", nullptr},
    {"2003-12-13T18:30:02Z", "2003-12-13T18:30:02.000Z", "2003-12-13T18:30:02.000Z"},
    {"2003-12-13T18:30:02", "2003-12-13T18:30:02.000Z", "2003-12-13T18:30:02.000Z"},
    {"2003-12-13T18:30:02-0500", "2003-12-13T23:30:02.000Z", "2003-12-13T23:30:02.000Z"},
    {"Tue, 10 Jun 2003 04:00:00 +5:30", "2003-06-09T22:30:00.000Z", nullptr},
    {"Tue, 10 Jun 2003 04:00:00 -0700", "2003-06-10T11:00:00.000Z", nullptr},
    {"Tue, 10 Jun 2003 04:00:00 EST", "2003-06-10T09:00:00.000Z", nullptr},
    {"Tue, 10 Jun 03 04:00:00 GMT", "2003-06-10T04:00:00.000Z", nullptr},
    {"10 Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00.000Z", nullptr},
    {"10 Jun 2003 04:00", "2003-06-10T04:00:00.000Z", nullptr},
    {"Tue, 10 Jun 2003, 04:00:00 GMT", "2003-06-10T04:00:00.000Z", nullptr},
    {"Tue, 10 Jun 2003 04:00:00 GMT trailing", nullptr, nullptr},
    {"Tue, 31 Feb 2003 04:00:00 GMT", nullptr, nullptr},
    {"yesterday", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"+-+-:", nullptr, nullptr},
    {"9999999999-12-13T18:30:02Z", nullptr, nullptr},
};

}  // namespace

TEST(FeedDates, GoldenTable) {
  for (const DateCase& date : dateCases) {
    const QString text = QString::fromUtf8(date.text);
    EXPECT_EQ(iso(parseRssDate(text)), expected(date.rss)) << date.text;
    EXPECT_EQ(iso(parseAtomDate(text)), expected(date.atom)) << date.text;
  }
}

TEST(FeedDates, ListsHoldThePatternsInOrder) {
  // Counts and the pinned first and last entries fail here if a pattern is added, removed or moved
  // to an end.
  ASSERT_EQ(rfc822DateFormats().size(), 11);
  ASSERT_EQ(rfc3339DateFormats().size(), 6);
  EXPECT_EQ(rfc822DateFormats().first(), QStringLiteral("EEE, d MMM yy HH:mm:ss zzz"));
  EXPECT_EQ(rfc822DateFormats().last(), QStringLiteral("EEE, dd MMM yyyy HH:mm:ssZ"));
  EXPECT_EQ(rfc3339DateFormats().last(), QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm'"));
}

TEST(FeedDates, PatternsWithoutZoneReadTheGivenZone) {
  // Berlin is UTC+1 in December, so 18:30:02 there is 17:30:02 UTC.
  const auto date = parseDateWithPatterns(QStringLiteral("2003-12-13T18:30:02"), rfc3339DateFormats(),
                                          QStringLiteral("Europe/Berlin"));
  EXPECT_EQ(iso(date), QStringLiteral("2003-12-13T17:30:02.000Z"));
  // A date with no time matches none of the six patterns.
  EXPECT_FALSE(parseDateWithPatterns(QStringLiteral("2003-12-13"), rfc3339DateFormats()));
}

TEST(FeedDates, ThreadsReadTheSameDates) {
  QStringList texts;
  for (const DateCase& date : dateCases) texts << QString::fromUtf8(date.text);
  auto readAll = [&texts] {
    QStringList results;
    for (int round = 0; round < 50; ++round)
      for (const QString& text : texts) results << iso(parseRssDate(text)) + iso(parseAtomDate(text));
    return results;
  };
  // Single-thread baseline taken before any worker starts.
  const QStringList alone = readAll();
  std::vector<QStringList> together(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own entry of together; the shared lambda only reads texts.
  for (auto& results : together) threads.emplace_back([&results, &readAll] { results = readAll(); });
  for (auto& thread : threads) thread.join();
  for (const auto& results : together) EXPECT_EQ(results, alone);
}
