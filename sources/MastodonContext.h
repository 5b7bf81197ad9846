#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/MastodonStatus.h"

#include <QJsonObject>
#include <QJsonValue>

#include <vector>

namespace tidewell {

// The thread around one status. Equal when both lists hold the same status objects.
struct MastodonContext {
  std::vector<MastodonStatus::Shared> ancestors;
  std::vector<MastodonStatus::Shared> descendants;

  static JsonDecodeResult<MastodonContext> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
  bool operator==(const MastodonContext&) const = default;
};

size_t qHash(const MastodonContext& context, size_t seed = 0);

}  // namespace tidewell
