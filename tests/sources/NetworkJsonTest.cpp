#include "sources/NetworkJson.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tidewell;

namespace {
QByteArray nestedArrays(int depth) {
  return QByteArray(depth, '[') + QByteArray(depth, ']');
}
}  // namespace

// Qt's own parser only stops at 1024 levels, and the records would recurse through
// every one of them.
TEST(NetworkJson, RefusesNestingBeyondTheLimitBeforeParsing) {
  EXPECT_TRUE(parseNetworkJson(nestedArrays(networkJsonNestingLimit)));
  for (const int depth : {networkJsonNestingLimit + 1, 1000, 10000}) {
    const auto parsed = parseNetworkJson(nestedArrays(depth));
    ASSERT_FALSE(parsed) << depth;
    EXPECT_EQ(parsed.error().code, JsonDecodeError::TooDeeplyNested);
  }

  // Objects nest as deeply as arrays: a long chain of boosts is refused the same way.
  QByteArray boostChain;
  for (int depth = 0; depth <= networkJsonNestingLimit; ++depth) boostChain += "{\"reblog\":";
  boostChain += "null" + QByteArray(networkJsonNestingLimit + 1, '}');
  EXPECT_EQ(parseNetworkJson(boostChain).error().code, JsonDecodeError::TooDeeplyNested);
}

TEST(NetworkJson, CountsOnlyBracketsOutsideStrings) {
  const QByteArray brackets(5000, '[');
  const auto parsed = parseNetworkJson("{\"title\":\"" + brackets + "\\\"{{{\"}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->toObject()[QStringLiteral("title")].toString().size(), 5004);
}

TEST(NetworkJson, ReportsBodiesThatAreNotJson) {
  for (const char* body : {"", "<html>Bad gateway</html>", "{\"id\": }"}) {
    const auto parsed = parseNetworkJson(body);
    ASSERT_FALSE(parsed) << body;
    EXPECT_EQ(parsed.error().code, JsonDecodeError::NotJson);
    EXPECT_FALSE(parsed.error().detail.isEmpty());
  }
}
