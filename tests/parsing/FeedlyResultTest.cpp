/*
 * Checks how FeedlyResult::fromJson reads one JSON search result. Each result's title, address,
 * description, icon and website are joined with "|", with "-" for each absent optional, or the
 * case gives "none" when fromJson returns nothing.
 */
#include "parsing/FeedlyResult.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace tidewell;

namespace {

std::string fromSearchResult(const char* json) {
  const auto result = FeedlyResult::fromJson(QJsonDocument::fromJson(json).object());
  if (!result) return "none";
  EXPECT_EQ(result->feedType(), FeedType::rss);
  // A search result is always an RSS feed with no authentication, verification, server or id.
  EXPECT_FALSE(result->authentication() || result->verified() || result->server() || result->id());
  return QStringLiteral("%1|%2|%3|%4|%5")
      .arg(result->feedTitle(), result->feedUrl(), result->feedDescription().value_or(QStringLiteral("-")),
           result->feedIconUrl().value_or(QStringLiteral("-")),
           result->feedWebsite().value_or(QStringLiteral("-")))
      .toStdString();
}

TEST(FeedlyResultTest, ReadsFeedSearchResults) {
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"title":"T","website":"https://w.x","feedId":"feed/https://w.x/rss"})",
       "T|https://w.x/rss|-|-|https://w.x"},
      {R"({"title":"T","website":"w","feedId":"https://w.x/rss","description":"D"})",
       "T|https://w.x/rss|D|-|w"},
      {R"({"title":"T","website":"w","feedId":"feed/http://a?u=feed/http://b"})",
       "T|http://a?u=http://b|-|-|w"},
      {R"({"title":"T","website":"w","feedId":"f","visualUrl":"v","iconUrl":"i"})", "T|f|-|v|w"},
      {R"({"title":"T","website":"w","feedId":"f","iconUrl":"i"})", "T|f|-|i|w"},
      {R"({"title":"T","website":"w","feedId":"f","visualUrl":3,"iconUrl":"i"})", "T|f|-|i|w"},
      {R"({"title":"T","feedId":"feed/https://w.x/rss"})", "none"},
      {R"({"title":1,"website":"w","feedId":"f"})", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(fromSearchResult(c.json), c.expected) << c.json;
}

}  // namespace
