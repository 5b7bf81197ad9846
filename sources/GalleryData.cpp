/*
 * Reads and writes a gallery's item list. Items that are absent or null stay unset. One failing
 * element fails the whole record, with a path such as "items[2].media_id".
 */
#include "sources/GalleryData.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"

namespace tidewell {

JsonDecodeResult<GalleryData> GalleryData::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  GalleryData record;
  record.items = reader.optional(QLatin1String("items"), jsonListOf(&GalleryDataItem::fromJson));
  return reader.finish(std::move(record));
}

QJsonObject GalleryData::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("items"), items);
  return writer.object();
}

}  // namespace tidewell
