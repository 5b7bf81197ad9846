/*
 * Decodes, encodes and hashes the client application a status was posted with. The name is
 * required and the website optional, and the hash takes the same two fields the defaulted
 * operator== compares, so equal records hash alike.
 */
#include "sources/MastodonApplication.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"
#include "sources/RecordHasher.h"

namespace tidewell {

JsonDecodeResult<MastodonApplication> MastodonApplication::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  MastodonApplication record;
  record.name = reader.required(QLatin1String("name"), decodeJsonText);
  record.website = reader.optional(QLatin1String("website"), decodeJsonText);
  return reader.finish(std::move(record));
}

QJsonObject MastodonApplication::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("name"), name);
  writer.add(QLatin1String("website"), website);
  return writer.object();
}

size_t qHash(const MastodonApplication& record, size_t seed) {
  return RecordHasher(seed).add(record.name).add(record.website).result();
}

}  // namespace tidewell
