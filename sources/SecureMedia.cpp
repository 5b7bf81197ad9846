/*
 * Decodes a post's embedded media, of which only the hosted video record is read.
 */
#include "sources/SecureMedia.h"

#include "sources/JsonObjectReader.h"

namespace tidewell {

JsonDecodeResult<SecureMedia> SecureMedia::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  SecureMedia record;
  record.reddit_video = reader.optional(QLatin1String("reddit_video"), &SecureMediaVideo::fromJson);
  return reader.finish(std::move(record));
}

}  // namespace tidewell
