/*
 * Maps attachment kinds to the words of the JSON type field and back. One table serves decoding,
 * text lookup and toText, so the three cannot disagree.
 */
#include "sources/MastodonAttachmentType.h"

#include "sources/JsonKindTable.h"

namespace tidewell {

namespace {
// Five entries, one per enumerator. Unknown has its own word, so writing an Unknown attachment and
// reading it back keeps Unknown.
constexpr JsonKindTable<MastodonAttachmentType, 5> attachmentTypeWords({{
    {MastodonAttachmentType::Image, QLatin1String("image")},
    {MastodonAttachmentType::Video, QLatin1String("video")},
    {MastodonAttachmentType::Gifv, QLatin1String("gifv")},
    {MastodonAttachmentType::Audio, QLatin1String("audio")},
    {MastodonAttachmentType::Unknown, QLatin1String("unknown")},
}});
}  // namespace

std::optional<MastodonAttachmentType> mastodonAttachmentTypeFromText(QStringView text) {
  return attachmentTypeWords.fromText(text);
}

QString toText(MastodonAttachmentType type) {
  return attachmentTypeWords.toText(type);
}

JsonDecodeResult<MastodonAttachmentType> decodeMastodonAttachmentType(const QJsonValue& value) {
  return attachmentTypeWords.decode(value);
}

}  // namespace tidewell
