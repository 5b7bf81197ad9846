#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// The audience of a status. The first letter is capital because "public" and "private"
// are C++ keywords.
enum class MastodonVisibility { Public, Unlisted, Private, Direct };

std::optional<MastodonVisibility> mastodonVisibilityFromText(QStringView text);
QString toText(MastodonVisibility visibility);
JsonDecodeResult<MastodonVisibility> decodeMastodonVisibility(const QJsonValue& value);

}  // namespace tidewell
