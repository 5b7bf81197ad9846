/*
 * Converts a hashtag record to and from its JSON object and hashes it. Decoding, encoding and
 * hashing all use name and url in that order, the same two fields the defaulted operator==
 * compares, so equal tags hash alike.
 */
#include "sources/MastodonTag.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"
#include "sources/RecordHasher.h"

namespace tidewell {

// Both keys are read as required text, not optional.
JsonDecodeResult<MastodonTag> MastodonTag::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  MastodonTag record;
  record.name = reader.required(QLatin1String("name"), decodeJsonText);
  record.url = reader.required(QLatin1String("url"), decodeJsonText);
  return reader.finish(std::move(record));
}

QJsonObject MastodonTag::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("name"), name);
  writer.add(QLatin1String("url"), url);
  return writer.object();
}

// Seeds the hasher, then feeds name and url in turn.
size_t qHash(const MastodonTag& record, size_t seed) {
  return RecordHasher(seed).add(record.name).add(record.url).result();
}

}  // namespace tidewell
