/*
 * Decodes one preview picture's address, width and height. Each key is read as optional, so an
 * entry lacking some of them still decodes, with those fields unset.
 */
#include "sources/PreviewImageSource.h"

#include "sources/JsonObjectReader.h"

namespace tidewell {

JsonDecodeResult<PreviewImageSource> PreviewImageSource::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  PreviewImageSource record;
  record.url = reader.optional(QLatin1String("url"), decodeJsonText);
  record.width = reader.optional(QLatin1String("width"), decodeJsonInteger);
  record.height = reader.optional(QLatin1String("height"), decodeJsonInteger);
  return reader.finish(std::move(record));
}

}  // namespace tidewell
