/*
 * Checks splitHeadline, which divides a post into a headline and the rest of its text, and
 * capitalizingFirstLetter. A table of example posts drives the main test, covering separators,
 * abbreviations, length thresholds for comma and bracket splits, and stripped mentions, links and
 * quotes. A separate test shows that these lengths count user-perceived characters rather than
 * UTF-16 code units.
 */
#include "sources/PostHeadline.h"

#include <gtest/gtest.h>

using namespace tidewell;

TEST(PostHeadline, SplitsPostsIntoHeadlineAndRest) {
  // Twenty-eight letters probe the comma threshold: with the extra "x" the text up to and
  // including the comma is 30 characters and is split, and without it the text is 29 and stays
  // whole.
  const QString twentyEight(28, QLatin1Char('W'));
  // Each row gives an input post, the headline expected from it and the rest expected after the
  // separator.
  struct Case {
    QString post;
    QString headline;
    QString rest;
  };
  const Case cases[] = {
      {"Breaking: Markets rally on news", "Breaking", "Markets rally on news"},
      {"Update - Big news: details here", "Update", "Big news: details here"},  // the shorter headline wins
      {"Is this the end? Probably not", "Is this the end?", "Probably not"},
      {"Wait\u2026 what happened", "Wait\u2026", "What happened"},
      {"News \u2013\u00A0more to come", "News", "More to come"},
      {"Dr. Smith explains: the results", "Dr. Smith explains", "The results"},
      {"A. b c", "A. b c", ""},
      {"We tested twelve laptops this week, here is what we found", "We tested twelve laptops this week",
       "Here is what we found"},
      {"Well, that happened", "Well, that happened", ""},
      {twentyEight + "x, tail", twentyEight + "x", "Tail"},  // 30 characters with the comma
      {twentyEight + ", tail", twentyEight + ", tail", ""},  // 29
      {"Lakes are warming faster than expected (Science Daily)", "Lakes are warming faster than expected",
       "Science Daily"},
      {"Short news (Source)", "Short news (Source)", ""},  // a title of 10 characters is not split off
      {QString(60, QLatin1Char('T')) + " (Source)", QString(60, QLatin1Char('T')) + " (Source)", ""},
      {"@ana @ben great photo https://x.example/p RT", "Great photo", ""},
      {"thanks @ana for this", "Thanks @ana for this", ""},
      {"@ana https://x.example", "@ana https://x.example", ""},  // nothing left once cleaned
      {"\u201CHello\u201D she said \"twice\"", "Hello she said twice", ""},
      {"iPhone 16 review: great battery", "iPhone 16 review", "Great battery"},
      {"\u00E9lan: vital", "\u00C9lan", "Vital"},
      {"Plain words only", "Plain words only", ""},
  };
  for (const Case& row : cases) {
    // Both halves are checked for every row, and the post is printed on failure so the row can be
    // identified.
    const PostHeadline split = splitHeadline(row.post);
    EXPECT_EQ(split.headline, row.headline) << row.post.toStdString();
    EXPECT_EQ(split.rest, row.rest) << row.post.toStdString();
  }
}

TEST(PostHeadline, CountsUserPerceivedCharacters) {
  // Ten flags are ten characters but forty code units: still too short for the bracket rule.
  QString flags;
  // Each flag is two regional-indicator code points outside the BMP, so each takes four UTF-16
  // code units.
  for (int count = 0; count < 10; ++count) flags += QStringLiteral("\U0001F1E9\U0001F1EA");
  EXPECT_EQ(splitHeadline(flags + QStringLiteral(" (Source)")).rest, QString());
  // The extra "x" makes the title eleven characters, which the bracket rule does split; counting
  // the 40 code units would have split both posts.
  EXPECT_EQ(splitHeadline(flags + QStringLiteral("x (Source)")).rest, QStringLiteral("Source"));
}

TEST(PostHeadline, CapitalisesTheFirstLetterOnly) {
  EXPECT_EQ(capitalizingFirstLetter(QStringLiteral("hello World ")), QStringLiteral("Hello World"));
  EXPECT_EQ(capitalizingFirstLetter(QStringLiteral("iMac news ")), QStringLiteral("iMac news "));
  // U+10428 lies outside the BMP and is stored as a surrogate pair, so capitalising it means
  // mapping the whole pair to U+10400.
  EXPECT_EQ(capitalizingFirstLetter(QStringLiteral("\U00010428x")), QStringLiteral("\U00010400x"));
  EXPECT_EQ(capitalizingFirstLetter(QString()), QString());
}
