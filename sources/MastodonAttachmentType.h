#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// Only the word "unknown" gives Unknown; a kind a newer server invents fails the status.
enum class MastodonAttachmentType { Image, Video, Gifv, Audio, Unknown };

std::optional<MastodonAttachmentType> mastodonAttachmentTypeFromText(QStringView text);
QString toText(MastodonAttachmentType type);
JsonDecodeResult<MastodonAttachmentType> decodeMastodonAttachmentType(const QJsonValue& value);

}  // namespace tidewell
