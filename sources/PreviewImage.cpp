/*
 * Decodes a Reddit preview picture entry, whose only field read is its optional source, decoded by
 * PreviewImageSource.
 */
#include "sources/PreviewImage.h"

#include "sources/JsonObjectReader.h"

namespace tidewell {

JsonDecodeResult<PreviewImage> PreviewImage::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  PreviewImage record;
  record.source = reader.optional(QLatin1String("source"), &PreviewImageSource::fromJson);
  return reader.finish(std::move(record));
}

}  // namespace tidewell
