/*
 * Decodes the hosted video record field by field; every field is optional, and finish reports a
 * field of the wrong type.
 */
#include "sources/SecureMediaVideo.h"

#include "sources/JsonObjectReader.h"

namespace tidewell {

JsonDecodeResult<SecureMediaVideo> SecureMediaVideo::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  SecureMediaVideo record;
  record.hls_url = reader.optional(QLatin1String("hls_url"), decodeJsonText);
  record.fallback_url = reader.optional(QLatin1String("fallback_url"), decodeJsonText);
  // addVideo stores no media row unless both width and height come out present.
  record.width = reader.optional(QLatin1String("width"), decodeJsonInteger);
  record.height = reader.optional(QLatin1String("height"), decodeJsonInteger);
  record.duration = reader.optional(QLatin1String("duration"), decodeJsonInteger);
  record.is_gif = reader.optional(QLatin1String("is_gif"), decodeJsonFlag);
  return reader.finish(std::move(record));
}

}  // namespace tidewell
