/*
 * Checks DateFormatter, which parses and formats QDateTime values from pattern strings in a given
 * time zone. The cases cover strict whole-text parsing, zone offsets, refusal of bad zones, and a
 * cache that hands back one instance per thread, pattern and zone.
 */
#include "platform/text/DateFormatter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tidewell;

TEST(DateFormatter, ParsesOnlyTheWholeText) {
  DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm"));
  ASSERT_TRUE(formatter.isValid());
  // Without a zone argument the result is in UTC; 2024 is a leap year, so 29 February parses.
  EXPECT_EQ(formatter.date(u"2024-02-29 13:05"), QDateTime(QDate(2024, 2, 29), QTime(13, 5), Qt::UTC));
  EXPECT_FALSE(formatter.date(u"2024-02-29 13:05 "));
  EXPECT_FALSE(formatter.date(u"2024-02-29"));
  EXPECT_FALSE(formatter.date(u"2023-02-29 13:05"));  // not lenient: no rolling into March
  EXPECT_FALSE(formatter.date(u""));
}

TEST(DateFormatter, FormatsInItsZoneAndLocale) {
  const QDateTime moment(QDate(2003, 6, 10), QTime(4, 0), Qt::UTC);
  EXPECT_EQ(DateFormatter(QStringLiteral("EEE, d MMM yyyy HH:mm:ss zzz")).string(moment),
            QStringLiteral("Tue, 10 Jun 2003 04:00:00 GMT"));
  // 5 * 3600 + 1800 seconds is +05:30, so 04:00 UTC formats as 09:30 and parses back to 04:00.
  DateFormatter india(QStringLiteral("HH:mm ZZZZZ"), DateFormatter::timeZoneForOffset(5 * 3600 + 1800));
  EXPECT_EQ(india.string(moment), QStringLiteral("09:30 +05:30"));
  EXPECT_EQ(india.date(u"09:30 +05:30")->time(), QTime(4, 0));
  // A whole-hour offset becomes a GMT-prefixed name with sign, hours and minutes.
  EXPECT_EQ(DateFormatter::timeZoneForOffset(-7 * 3600), QStringLiteral("GMT-07:00"));
}

TEST(DateFormatter, RefusesBadPatternsAndZones) {
  DateFormatter unknownZone(QStringLiteral("yyyy"), QStringLiteral("Nowhere/Atlantis"));
  EXPECT_FALSE(unknownZone.isValid());
  EXPECT_FALSE(unknownZone.date(u"2003"));
  EXPECT_TRUE(unknownZone.string(QDateTime::currentDateTimeUtc()).isEmpty());
  DateFormatter unclosedQuote(QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm'"));
  // A trailing quote with nothing after it still leaves a usable pattern.
  EXPECT_TRUE(unclosedQuote.date(u"2003-12-13 18:30"));
}

TEST(DateFormatter, CachesOneFormatterPerThreadAndPattern) {
  DateFormatter& first = DateFormatter::cached(QStringLiteral("yyyy"));
  EXPECT_EQ(&first, &DateFormatter::cached(QStringLiteral("yyyy")));
  EXPECT_NE(&first, &DateFormatter::cached(QStringLiteral("yyyy"), QStringLiteral("Europe/Paris")));
  DateFormatter* other = nullptr;
  // The same pattern cached on another thread is a different object.
  std::thread([&other] { other = &DateFormatter::cached(QStringLiteral("yyyy")); }).join();
  EXPECT_NE(&first, other);
}
