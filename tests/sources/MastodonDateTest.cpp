/*
 * Checks parseMastodonDate. It accepts RFC 3339 timestamps with or without fractional seconds,
 * with Z or a numeric offset, in either letter case, and gives the same UTC moment for each. It
 * returns nothing when the zone, the time or the T separator is missing, the month is invalid, or
 * there is leading space.
 */
#include "sources/MastodonDate.h"

#include <gtest/gtest.h>

using namespace tidewell;

TEST(MastodonDate, ReadsRfc3339WithOrWithoutFraction) {
  const QDateTime moment(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
  struct Case {
    const char* text;
    QDateTime expected;
  };
  const Case cases[] = {
      {"2024-05-06T07:08:09.000Z", moment},
      {"2024-05-06T07:08:09Z", moment},  // servers that omit the fraction must not lose their statuses
      {"2024-05-06T07:08:09.250Z", moment.addMSecs(250)},
      {"2024-05-06T09:08:09+02:00", moment},
      {"2024-05-06t07:08:09z", moment},
  };
  for (const Case& row : cases)
    EXPECT_EQ(parseMastodonDate(QString::fromLatin1(row.text)), row.expected) << row.text;
}

TEST(MastodonDate, RefusesDatesWithoutZoneOrTime) {
  for (const char* text : {"2024-05-06T07:08:09", "2024-05-06", "2024-05-06 07:08:09Z",
                           "2024-13-06T07:08:09Z", "May 6, 2024", "", " 2024-05-06T07:08:09Z"})
    EXPECT_FALSE(parseMastodonDate(QString::fromLatin1(text))) << text;
}
