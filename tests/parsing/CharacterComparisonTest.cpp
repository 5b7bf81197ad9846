// An RSS item keeps the longer of its description and content:encoded,
// counted in user-visible characters; the quick comparison must agree with a
// full grapheme count on every kind of text.

#include "parsing/FeedTextRules.h"
#include "platform/text/Graphemes.h"

#include <gtest/gtest.h>

using namespace tidewell;

TEST(CharacterComparison, AgreesWithGraphemeCounts) {
  const QString texts[] = {
      QString(),
      QStringLiteral("plain ascii text"),
      QStringLiteral("plain ascii texts"),
      QStringLiteral("line\r\nline\r\n"),
      QStringLiteral("line\nline\n\n"),
      QStringLiteral("caf\u00e9 \u201cquoted\u201d \u2014 dash"),
      QStringLiteral("cafe\u0301 \u201cquoted\u201d \u2014 dash"),
      QStringLiteral("e\u0301\u0302\u0303\u0304\u0305\u0306\u0307"),
      QStringLiteral("eeeeeeee"),
      QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467 family"),
      QStringLiteral("\u00A9\u200D\U0001F600 and \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 flags"),
      QStringLiteral("\u1100\u1161\u11A8 hangul"),
      QStringLiteral("\u0915\u094D\u0937 conjunct"),
      QStringLiteral("x\r\n\u0301y"),
      QStringLiteral("\u65E5\u672C\u8A9E\u306E\u6587\u7AE0"),
  };
  for (const QString& candidate : texts)
    for (const QString& current : texts)
      EXPECT_EQ(FeedTextRules::hasMoreCharacters(candidate, current),
                graphemeCount(candidate) > graphemeCount(current))
          << qPrintable(candidate) << " / " << qPrintable(current);
}
