/*
 * Decodes the preview pictures of a Reddit post as an optional list, each element going through
 * PreviewImage::fromJson.
 */
#include "sources/PreviewImages.h"

#include "sources/JsonObjectReader.h"

namespace tidewell {

JsonDecodeResult<PreviewImages> PreviewImages::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  PreviewImages record;
  record.images = reader.optional(QLatin1String("images"), jsonListOf(&PreviewImage::fromJson));
  return reader.finish(std::move(record));
}

}  // namespace tidewell
