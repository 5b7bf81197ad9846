/*
 * Decodes a listing's body, reading each child through RedditChildData::fromJson, whose records
 * nest further listings.
 */
#include "sources/RedditRootChild.h"

#include "sources/JsonObjectReader.h"
#include "sources/RedditChildData.h"

namespace tidewell {

// The special members are defined here, where RedditChildData is complete, because a vector of it
// cannot be copied or destroyed while the type is incomplete, as it is in the header.
RedditRootChild::RedditRootChild() = default;
RedditRootChild::RedditRootChild(const RedditRootChild& other) = default;
RedditRootChild::RedditRootChild(RedditRootChild&& other) noexcept = default;
RedditRootChild& RedditRootChild::operator=(const RedditRootChild& other) = default;
RedditRootChild& RedditRootChild::operator=(RedditRootChild&& other) noexcept = default;
RedditRootChild::~RedditRootChild() = default;

JsonDecodeResult<RedditRootChild> RedditRootChild::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  RedditRootChild body;
  body.modhash = reader.optional(QLatin1String("modhash"), decodeJsonText);
  body.dist = reader.optional(QLatin1String("dist"), decodeJsonInteger);
  body.children = reader.optional(QLatin1String("children"), jsonListOf(&RedditChildData::fromJson));
  return reader.finish(std::move(body));
}

}  // namespace tidewell
