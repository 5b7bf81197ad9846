/*
 * Converts a custom emoji between its JSON object and the struct, and hashes it. Decoding requires
 * all three text keys, "shortcode", "static_url" and "url", and toJson writes them back under the
 * same names. qHash combines the same three strings, so emojis that compare equal field by field
 * also hash alike.
 */
#include "sources/MastodonEmoji.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"
#include "sources/RecordHasher.h"

namespace tidewell {

JsonDecodeResult<MastodonEmoji> MastodonEmoji::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  MastodonEmoji record;
  record.shortcode = reader.required(QLatin1String("shortcode"), decodeJsonText);
  record.staticURL = reader.required(QLatin1String("static_url"), decodeJsonText);
  record.url = reader.required(QLatin1String("url"), decodeJsonText);
  return reader.finish(std::move(record));
}

QJsonObject MastodonEmoji::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("shortcode"), shortcode);
  writer.add(QLatin1String("static_url"), staticURL);
  writer.add(QLatin1String("url"), url);
  return writer.object();
}

size_t qHash(const MastodonEmoji& record, size_t seed) {
  return RecordHasher(seed).add(record.shortcode).add(record.staticURL).add(record.url).result();
}

}  // namespace tidewell
