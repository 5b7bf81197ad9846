/*
 * Tests TextScanner, a cursor over a string. Before each scan it skips characters of a chosen
 * class, matches without regard to case unless told otherwise, and gives an empty result whenever
 * nothing is taken.
 */
#include "platform/text/TextScanner.h"

#include <gtest/gtest.h>

using namespace tidewell;

TEST(TextScanner, ScanUpToSkipsWhiteSpaceAndAnswersNothingWhenNothingWasCollected) {
  TextScanner scanner(QStringLiteral("  \n<LINK rel=icon> tail  "));
  // Leading blanks are skipped first. Since <link then sits at the position, nothing is collected;
  // that counts as failure and leaves the index at 0.
  EXPECT_FALSE(scanner.scanUpToString(QStringLiteral("<link")));  // right at the position
  EXPECT_EQ(scanner.currentIndex(), 0);
  EXPECT_EQ(scanner.scanUpToString(QStringLiteral(">")), QStringLiteral("<LINK rel=icon"));
  // Two blanks and a newline, then the fourteen characters before >: 3 + 14 = 17.
  EXPECT_EQ(scanner.currentIndex(), 17);
  EXPECT_EQ(scanner.scanString(QStringLiteral(">")), QStringLiteral(">"));
  // With no match the scan takes the rest; the blank before tail is skipped, the trailing ones are
  // kept.
  EXPECT_EQ(scanner.scanUpToString(QStringLiteral("missing")), QStringLiteral("tail  "));
  EXPECT_TRUE(scanner.isAtEnd());
  EXPECT_FALSE(scanner.scanUpToString(QStringLiteral("x")));
}

TEST(TextScanner, MatchingIgnoresCaseUnlessTold) {
  TextScanner scanner(QStringLiteral("<META content=x>"));
  EXPECT_EQ(scanner.scanString(QStringLiteral("<meta")), QStringLiteral("<META"));
  scanner.setCurrentIndex(0);
  scanner.setCaseSensitive(true);
  EXPECT_FALSE(scanner.scanString(QStringLiteral("<meta")));
  // Case-sensitive, <meta never matches, so scanUpToString takes the whole text.
  EXPECT_EQ(scanner.scanUpToString(QStringLiteral("<meta")), QStringLiteral("<META content=x>"));
}

TEST(TextScanner, SkippingCanBeNarrowed) {
  TextScanner scanner(QStringLiteral("\n  a"));
  scanner.setCharactersToBeSkipped(TextScanner::Skipping::Newlines);
  // Only newlines are skipped, so the two spaces are collected.
  EXPECT_EQ(scanner.scanUpToString(QStringLiteral("a")), QStringLiteral("  "));
  scanner.setCurrentIndex(0);
  scanner.setCharactersToBeSkipped(TextScanner::Skipping::Nothing);
  EXPECT_EQ(scanner.scanUpToString(QStringLiteral("a")), QStringLiteral("\n  "));
  // Indices outside the text are clamped: below zero to 0, beyond the end to the end.
  scanner.setCurrentIndex(-5);
  EXPECT_EQ(scanner.currentIndex(), 0);
  scanner.setCurrentIndex(99);
  EXPECT_TRUE(scanner.isAtEnd());
}

TEST(TextScanner, Numbers) {
  TextScanner scanner(QStringLiteral(" 42 -7 99999999999999999999 x 2.5e3 -.5 . 1e"));
  EXPECT_EQ(scanner.scanInt(), 42);
  EXPECT_EQ(scanner.scanInt(), -7);
  // Overflow saturates at the qint64 maximum instead of failing.
  EXPECT_EQ(scanner.scanInt(), std::numeric_limits<qint64>::max());
  // x is no number, and both failed scans leave it in place for scanCharacters.
  EXPECT_FALSE(scanner.scanInt());
  EXPECT_FALSE(scanner.scanDouble());
  EXPECT_EQ(scanner.scanCharacters([](QChar c) { return c == QLatin1Char('x'); }), QStringLiteral("x"));
  EXPECT_EQ(scanner.scanDouble(), 2500.0);
  EXPECT_EQ(scanner.scanDouble(), -0.5);
  EXPECT_FALSE(scanner.scanDouble());
  EXPECT_EQ(scanner.scanString(QStringLiteral(".")), QStringLiteral("."));
  EXPECT_EQ(scanner.scanDouble(), 1.0);  // an exponent without digits is not part of the number
  EXPECT_EQ(scanner.scanString(QStringLiteral("e")), QStringLiteral("e"));
  EXPECT_TRUE(scanner.isAtEnd());
}
