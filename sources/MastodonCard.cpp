/*
 * Decodes, encodes and hashes link preview cards, and maps a card's type to and from its JSON
 * word. One table serves decoding, previewTypeFromText and toText. The type decoder is kept
 * file-local and is handed to the reader like the other field decoders.
 */
#include "sources/MastodonCard.h"

#include "sources/JsonKindTable.h"
#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"
#include "sources/RecordHasher.h"

namespace tidewell {

namespace {
// Four words, one per PreviewType. A word outside them has no entry, so previewTypeFromText gives
// none for it.
constexpr JsonKindTable<MastodonCard::PreviewType, 4> previewTypeWords({{
    {MastodonCard::PreviewType::Link, QLatin1String("link")},
    {MastodonCard::PreviewType::Photo, QLatin1String("photo")},
    {MastodonCard::PreviewType::Video, QLatin1String("video")},
    {MastodonCard::PreviewType::Rich, QLatin1String("rich")},
}});

JsonDecodeResult<MastodonCard::PreviewType> decodePreviewType(const QJsonValue& value) {
  return previewTypeWords.decode(value);
}
}  // namespace

std::optional<MastodonCard::PreviewType> MastodonCard::previewTypeFromText(QStringView text) {
  return previewTypeWords.fromText(text);
}

QString MastodonCard::toText(PreviewType type) {
  return previewTypeWords.toText(type);
}

JsonDecodeResult<MastodonCard> MastodonCard::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  MastodonCard card;
  // Only url, title and description are required; every later key is optional.
  card.url = reader.required(QLatin1String("url"), decodeJsonText);
  card.title = reader.required(QLatin1String("title"), decodeJsonText);
  card.description = reader.required(QLatin1String("description"), decodeJsonText);
  card.image = reader.optional(QLatin1String("image"), decodeJsonText);
  card.type = reader.optional(QLatin1String("type"), decodePreviewType);
  card.authorName = reader.optional(QLatin1String("author_name"), decodeJsonText);
  card.authorURL = reader.optional(QLatin1String("author_url"), decodeJsonText);
  card.providerName = reader.optional(QLatin1String("provider_name"), decodeJsonText);
  card.providerURL = reader.optional(QLatin1String("provider_url"), decodeJsonText);
  card.html = reader.optional(QLatin1String("html"), decodeJsonText);
  // Width and height go through the number decoder, so fractional sizes decode too.
  card.width = reader.optional(QLatin1String("width"), decodeJsonNumber);
  card.height = reader.optional(QLatin1String("height"), decodeJsonNumber);
  card.embedURL = reader.optional(QLatin1String("embed_url"), decodeJsonText);
  card.blurhash = reader.optional(QLatin1String("blurhash"), decodeJsonText);
  return reader.finish(std::move(card));
}

QJsonObject MastodonCard::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("url"), url);
  writer.add(QLatin1String("title"), title);
  writer.add(QLatin1String("description"), description);
  writer.add(QLatin1String("image"), image);
  // The type is written only when it is set, and then as its table word. The other optional fields
  // are handed to the writer as they are.
  if (type) writer.add(QLatin1String("type"), toText(*type));
  writer.add(QLatin1String("author_name"), authorName);
  writer.add(QLatin1String("author_url"), authorURL);
  writer.add(QLatin1String("provider_name"), providerName);
  writer.add(QLatin1String("provider_url"), providerURL);
  writer.add(QLatin1String("html"), html);
  writer.add(QLatin1String("width"), width);
  writer.add(QLatin1String("height"), height);
  writer.add(QLatin1String("embed_url"), embedURL);
  writer.add(QLatin1String("blurhash"), blurhash);
  return writer.object();
}

// All fourteen fields take part, the same set the defaulted operator== compares, so equal cards
// hash alike.
size_t qHash(const MastodonCard& card, size_t seed) {
  return RecordHasher(seed)
      .add(card.url)
      .add(card.title)
      .add(card.description)
      .add(card.image)
      .add(card.type)
      .add(card.authorName)
      .add(card.authorURL)
      .add(card.providerName)
      .add(card.providerURL)
      .add(card.html)
      .add(card.width)
      .add(card.height)
      .add(card.embedURL)
      .add(card.blurhash)
      .result();
}

}  // namespace tidewell
