/*
 * Decodes a Reddit listing, either from a raw answer body or from an already parsed JSON value.
 */
#include "sources/RedditRoot.h"

#include "sources/JsonObjectReader.h"
#include "sources/NetworkJson.h"

namespace tidewell {

JsonDecodeResult<RedditRoot> RedditRoot::decode(const QByteArray& body) {
  JsonDecodeResult<QJsonValue> document = parseNetworkJson(body);
  // A parse failure is passed on with its error, and no decoding is tried.
  if (!document) return std::move(document).takeError();
  return fromJson(*document);
}

JsonDecodeResult<RedditRoot> RedditRoot::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  RedditRoot root;
  root.kind = reader.optional(QLatin1String("kind"), decodeJsonText);
  root.data = reader.optional(QLatin1String("data"), &RedditRootChild::fromJson);
  // Yields the record, or the reader's error when a field had the wrong type.
  return reader.finish(std::move(root));
}

}  // namespace tidewell
