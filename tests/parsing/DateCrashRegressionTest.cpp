// Dates that once brought the process down: a feed must never be able to.

#include "parsing/FeedChecker.h"
#include "parsing/FeedDates.h"
#include "parsing/RssParser.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tidewell;

namespace {

QString fixture(const char* name) {
  QFile file(QStringLiteral(TIDEWELL_TEST_DATA "/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

}  // namespace

// A fraction of a second of 35 digits or more made ICU divide by zero.
TEST(DateCrashRegression, FractionOfManyDigitsReadsAsNoDate) {
  const QString found = fixture("date-fraction-of-many-digits.txt");
  const QString texts[] = {
      found,
      QStringLiteral("2003-12-13T18:30:02.") + QString(35, u'2') + QStringLiteral("Z"),
      QStringLiteral("2003-12-13T18:30:02.") + QString(200, u'9') + QStringLiteral("+01:00"),
  };
  for (const QString& text : texts) {
    EXPECT_FALSE(parseRssDate(text)) << qPrintable(text);
    EXPECT_FALSE(parseAtomDate(text)) << qPrintable(text);
    EXPECT_FALSE(FeedChecker::parseDate(text)) << qPrintable(text);
  }
  // Fewer digits still read as the patterns read them.
  EXPECT_TRUE(
      parseAtomDate(QStringLiteral("2003-12-13T18:30:02.") + QString(20, u'2') + QStringLiteral("Z")));

  const QByteArray feed =
      "<rss><channel><item><title>t</title><pubDate>" + found.toUtf8() + "</pubDate></item></channel></rss>";
  const auto parsed = RssParser(feed).parse();
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->items.size(), 1u);
  EXPECT_FALSE(parsed->items[0]->pubDate);
}
