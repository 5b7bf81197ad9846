/*
 * Decodes one listing entry, its kind tag and its body, decoding the body with
 * RedditListing::fromJson. That is how comment trees nest back through this type.
 */
#include "sources/RedditChildData.h"

#include "sources/JsonObjectReader.h"

namespace tidewell {

JsonDecodeResult<RedditChildData> RedditChildData::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  RedditChildData entry;
  entry.kind = reader.optional(QLatin1String("kind"), decodeJsonText);
  entry.data = reader.optional(QLatin1String("data"), &RedditListing::fromJson);
  return reader.finish(std::move(entry));
}

}  // namespace tidewell
