/*
 * Reads and writes one gallery item. When present, media_id must be a JSON string; absent or null
 * leaves it unset, and toJson then leaves the key out.
 */
#include "sources/GalleryDataItem.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"

namespace tidewell {

JsonDecodeResult<GalleryDataItem> GalleryDataItem::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  GalleryDataItem record;
  record.media_id = reader.optional(QLatin1String("media_id"), decodeJsonText);
  return reader.finish(std::move(record));
}

QJsonObject GalleryDataItem::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("media_id"), media_id);
  return writer.object();
}

}  // namespace tidewell
