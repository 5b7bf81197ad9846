/*
 * Decodes, encodes and hashes the thread around a status, held as an "ancestors" and a
 * "descendants" list of shared statuses. fromJson requires both keys, decodes every element with
 * MastodonStatus::fromJson, and lets reader.finish return either the context or the reader's
 * error. toJson writes each list back through each status's own toJson.
 */
#include "sources/MastodonContext.h"

#include "sources/JsonObjectReader.h"
#include "sources/RecordHasher.h"

#include <QJsonArray>

namespace tidewell {

namespace {
QJsonArray toJsonArray(const std::vector<MastodonStatus::Shared>& statuses) {
  QJsonArray array;
  for (const MastodonStatus::Shared& status : statuses) array.append(status->toJson());
  return array;
}

// The length goes in first so that the split between the two lists changes the hash: ancestors {A,
// B} with no descendants and ancestors {A} with descendants {B} would otherwise feed the same
// sequence A, B.
void addIdentities(RecordHasher& hasher, const std::vector<MastodonStatus::Shared>& statuses) {
  hasher.add(static_cast<qint64>(statuses.size()));
  for (const MastodonStatus::Shared& status : statuses) hasher.add(*status);
}
}  // namespace

JsonDecodeResult<MastodonContext> MastodonContext::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  MastodonContext context;
  context.ancestors = reader.required(QLatin1String("ancestors"), jsonListOf(&MastodonStatus::fromJson));
  context.descendants = reader.required(QLatin1String("descendants"), jsonListOf(&MastodonStatus::fromJson));
  return reader.finish(std::move(context));
}

QJsonObject MastodonContext::toJson() const {
  QJsonObject object;
  object.insert(QLatin1String("ancestors"), toJsonArray(ancestors));
  object.insert(QLatin1String("descendants"), toJsonArray(descendants));
  return object;
}

size_t qHash(const MastodonContext& context, size_t seed) {
  RecordHasher hasher(seed);
  addIdentities(hasher, context.ancestors);
  addIdentities(hasher, context.descendants);
  return hasher.result();
}

}  // namespace tidewell
