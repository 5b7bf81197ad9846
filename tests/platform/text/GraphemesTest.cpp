#include "platform/text/Graphemes.h"
#include "platform/text/TextDigest.h"

#include <gtest/gtest.h>

using namespace tidewell;

TEST(Graphemes, CountsUserVisibleCharacters) {
  const struct {
    const char* text;
    qsizetype count;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"a\r\nb", 3},
      {"e\xCC\x81t\xC3\xA9", 3},  // e + combining acute, t, é
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family with joiners
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},          // two flags
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 2},  // thumbs up + skin tone
  };
  for (const auto& text : cases)
    EXPECT_EQ(graphemeCount(QString::fromUtf8(text.text)), text.count) << text.text;
}

TEST(Graphemes, PrefixNeverSplitsACluster) {
  const QString flags = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
  EXPECT_EQ(graphemePrefix(flags, 1), flags.left(4));
  EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 2), QStringLiteral("ab"));
  EXPECT_EQ(graphemePrefix(QString::fromUtf8("abe\xCC\x81"), 3), QString::fromUtf8("abe\xCC\x81"));
  EXPECT_EQ(graphemePrefix(QString::fromUtf8("abe\xCC\x81x"), 3), QString::fromUtf8("abe\xCC\x81"));
  EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 10), QStringLiteral("abc"));
  EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 0), QString());
  EXPECT_EQ(graphemePrefix(QString(QChar(0xDC00)) + QStringLiteral("ab"), 2).size(), 2);  // lone surrogate
}

// Cut by length in code units, the cut falls back to the start of the character it is in.
TEST(Graphemes, PrefixWithinALengthEndsBetweenCharacters) {
  const struct {
    const char* text;
    qsizetype length;
    const char* expected;
  } cases[] = {
      {"abcdef", 4, "abcd"},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"a\r\nb", 2, "a"},  // CR LF is one character
      {"ab\xF0\x9F\x98\x80"
       "c",
       3, "ab"},  // inside a surrogate pair
      {"ab\xF0\x9F\x98\x80"
       "c",
       4, "ab\xF0\x9F\x98\x80"},  // right after it
      {"abe\xCC\x81x", 3, "ab"},  // before a combining accent
      {"a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
       "b",
       4, "a"},                                        // inside a flag
      {"a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 4, "a"},  // before a skin tone
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(graphemePrefixWithinLength(QString::fromUtf8(testCase.text), testCase.length),
              QString::fromUtf8(testCase.expected))
        << testCase.text << " within " << testCase.length;
}

TEST(TextDigest, Md5InUpperCaseHex) {
  EXPECT_EQ(md5UpperHex(""), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_EQ(md5UpperHex("The quick brown fox jumps over the lazy dog"),
            QStringLiteral("9E107D9D372BB6826BD81D3542A419D6"));
}
