/*
 * Declares the link preview card. Its url, title and description always hold text, every other
 * field is optional, and the preview-type enum has static conversions to and from its JSON word.
 */
#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// The preview card of the first link of a status.
struct MastodonCard {
  enum class PreviewType { Link, Photo, Video, Rich };

  QString url;
  QString title;
  QString description;
  std::optional<QString> image;
  std::optional<PreviewType> type;
  std::optional<QString> authorName;
  std::optional<QString> authorURL;
  std::optional<QString> providerName;
  std::optional<QString> providerURL;
  std::optional<QString> html;  // as received; whoever shows it must sanitise it
  // Real numbers here, unlike the whole-number sizes of attachments.
  std::optional<double> width;
  std::optional<double> height;
  std::optional<QString> embedURL;
  std::optional<QString> blurhash;

  static std::optional<PreviewType> previewTypeFromText(QStringView text);
  static QString toText(PreviewType type);

  static JsonDecodeResult<MastodonCard> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
  bool operator==(const MastodonCard&) const = default;
};

size_t qHash(const MastodonCard& card, size_t seed = 0);

}  // namespace tidewell
