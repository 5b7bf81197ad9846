/*
 * Declares a media attachment and its nested metadata. Meta holds optional size records for the
 * original and small renditions and an optional focus point. Each level has its own fromJson,
 * toJson, defaulted equality and qHash overload, so comparing or hashing an attachment reaches
 * every field down through the nesting.
 */
#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/MastodonAttachmentType.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tidewell {

// One media attachment of a status. The renderer tells the first and last picture of a
// status apart by equality, so equal fields mean the same entry.
struct MastodonAttachment {
  struct Meta {
    struct Info {
      std::optional<qint64> width;
      std::optional<qint64> height;
      std::optional<QString> size;
      std::optional<double> aspect;
      std::optional<QString> frameRate;
      std::optional<double> duration;
      std::optional<qint64> bitrate;

      static JsonDecodeResult<Info> fromJson(const QJsonValue& value);
      QJsonObject toJson() const;
      bool operator==(const Info&) const = default;
    };

    struct Focus {
      // Both coordinates are required when decoding, so these zero defaults only hold for a record
      // built in code.
      double x = 0;
      double y = 0;

      static JsonDecodeResult<Focus> fromJson(const QJsonValue& value);
      QJsonObject toJson() const;
      bool operator==(const Focus&) const = default;
    };

    std::optional<Info> original;
    std::optional<Info> small;
    std::optional<Focus> focus;

    static JsonDecodeResult<Meta> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const Meta&) const = default;
  };

  QString id;
  // Stays Unknown until fromJson sets it from the required type key.
  MastodonAttachmentType type = MastodonAttachmentType::Unknown;
  QString url;
  std::optional<QString> remoteURL;
  std::optional<QString> previewURL;
  std::optional<QString> textURL;
  std::optional<QString> description;
  std::optional<Meta> meta;

  static JsonDecodeResult<MastodonAttachment> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
  bool operator==(const MastodonAttachment&) const = default;
};

// One overload per nested level, declared so that hashing an enclosing record can reach its
// members.
size_t qHash(const MastodonAttachment::Meta::Info& info, size_t seed = 0);
size_t qHash(const MastodonAttachment::Meta::Focus& focus, size_t seed = 0);
size_t qHash(const MastodonAttachment::Meta& meta, size_t seed = 0);
size_t qHash(const MastodonAttachment& attachment, size_t seed = 0);

}  // namespace tidewell
