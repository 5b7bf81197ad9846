/*
 * Converts a mentioned account between its JSON object and the struct, and hashes it. Decoding
 * requires the four text keys "id", "username", "acct" and "url", and toJson writes them back
 * under the same names. qHash combines the same four fields in the same order, so mentions that
 * compare equal field by field hash alike.
 */
#include "sources/MastodonMention.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"
#include "sources/RecordHasher.h"

namespace tidewell {

JsonDecodeResult<MastodonMention> MastodonMention::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  MastodonMention record;
  record.id = reader.required(QLatin1String("id"), decodeJsonText);
  record.username = reader.required(QLatin1String("username"), decodeJsonText);
  record.acct = reader.required(QLatin1String("acct"), decodeJsonText);
  record.url = reader.required(QLatin1String("url"), decodeJsonText);
  return reader.finish(std::move(record));
}

QJsonObject MastodonMention::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("id"), id);
  writer.add(QLatin1String("username"), username);
  writer.add(QLatin1String("acct"), acct);
  writer.add(QLatin1String("url"), url);
  return writer.object();
}

size_t qHash(const MastodonMention& record, size_t seed) {
  return RecordHasher(seed).add(record.id).add(record.username).add(record.acct).add(record.url).result();
}

}  // namespace tidewell
