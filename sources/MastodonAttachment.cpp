/*
 * Decodes, encodes and hashes a media attachment and its nested metadata. Each fromJson reads its
 * keys through one reader and hands the filled record to finish. Nested objects are decoded by
 * passing the inner type's fromJson to the reader, so decoding an attachment's meta key runs
 * Meta's decode, and that runs Info's and Focus's for their keys. Each toJson writes the same keys
 * back under the same names. Each qHash feeds exactly the fields the defaulted operator==
 * compares, so equal records hash alike.
 */
#include "sources/MastodonAttachment.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"
#include "sources/RecordHasher.h"

namespace tidewell {

using Meta = MastodonAttachment::Meta;
using Info = MastodonAttachment::Meta::Info;
using Focus = MastodonAttachment::Meta::Focus;

// Every Info key is optional. Width, height and bitrate go through the integer decoder, aspect and
// duration through the number decoder, and size and frame_rate stay text as received.
JsonDecodeResult<Info> Info::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  Info info;
  info.width = reader.optional(QLatin1String("width"), decodeJsonInteger);
  info.height = reader.optional(QLatin1String("height"), decodeJsonInteger);
  info.size = reader.optional(QLatin1String("size"), decodeJsonText);
  info.aspect = reader.optional(QLatin1String("aspect"), decodeJsonNumber);
  info.frameRate = reader.optional(QLatin1String("frame_rate"), decodeJsonText);
  info.duration = reader.optional(QLatin1String("duration"), decodeJsonNumber);
  info.bitrate = reader.optional(QLatin1String("bitrate"), decodeJsonInteger);
  return reader.finish(std::move(info));
}

QJsonObject Info::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("width"), width);
  writer.add(QLatin1String("height"), height);
  writer.add(QLatin1String("size"), size);
  writer.add(QLatin1String("aspect"), aspect);
  writer.add(QLatin1String("frame_rate"), frameRate);
  writer.add(QLatin1String("duration"), duration);
  writer.add(QLatin1String("bitrate"), bitrate);
  return writer.object();
}

JsonDecodeResult<Focus> Focus::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  Focus focus;
  // Unlike Info, a focus point needs both coordinates, each read as a number.
  focus.x = reader.required(QLatin1String("x"), decodeJsonNumber);
  focus.y = reader.required(QLatin1String("y"), decodeJsonNumber);
  return reader.finish(std::move(focus));
}

QJsonObject Focus::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("x"), x);
  writer.add(QLatin1String("y"), y);
  return writer.object();
}

JsonDecodeResult<Meta> Meta::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  Meta meta;
  // The original and small renditions share Info's decoder, and each key is read on its own.
  meta.original = reader.optional(QLatin1String("original"), &Info::fromJson);
  meta.small = reader.optional(QLatin1String("small"), &Info::fromJson);
  meta.focus = reader.optional(QLatin1String("focus"), &Focus::fromJson);
  return reader.finish(std::move(meta));
}

QJsonObject Meta::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("original"), original);
  writer.add(QLatin1String("small"), small);
  writer.add(QLatin1String("focus"), focus);
  return writer.object();
}

JsonDecodeResult<MastodonAttachment> MastodonAttachment::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  MastodonAttachment attachment;
  // Only id, type and url are required; every key after them is optional.
  attachment.id = reader.required(QLatin1String("id"), decodeJsonText);
  attachment.type = reader.required(QLatin1String("type"), decodeMastodonAttachmentType);
  attachment.url = reader.required(QLatin1String("url"), decodeJsonText);
  attachment.remoteURL = reader.optional(QLatin1String("remote_url"), decodeJsonText);
  attachment.previewURL = reader.optional(QLatin1String("preview_url"), decodeJsonText);
  attachment.textURL = reader.optional(QLatin1String("text_url"), decodeJsonText);
  attachment.description = reader.optional(QLatin1String("description"), decodeJsonText);
  attachment.meta = reader.optional(QLatin1String("meta"), &Meta::fromJson);
  return reader.finish(std::move(attachment));
}

QJsonObject MastodonAttachment::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("id"), id);
  // The type goes out as its table word, so an attachment written here reads back in as the same
  // type, Unknown included.
  writer.add(QLatin1String("type"), toText(type));
  writer.add(QLatin1String("url"), url);
  writer.add(QLatin1String("remote_url"), remoteURL);
  writer.add(QLatin1String("preview_url"), previewURL);
  writer.add(QLatin1String("text_url"), textURL);
  writer.add(QLatin1String("description"), description);
  writer.add(QLatin1String("meta"), meta);
  return writer.object();
}

// All seven Info fields take part, the same set operator== compares.
size_t qHash(const Info& info, size_t seed) {
  return RecordHasher(seed)
      .add(info.width)
      .add(info.height)
      .add(info.size)
      .add(info.aspect)
      .add(info.frameRate)
      .add(info.duration)
      .add(info.bitrate)
      .result();
}

size_t qHash(const Focus& focus, size_t seed) {
  return RecordHasher(seed).add(focus.x).add(focus.y).result();
}

size_t qHash(const Meta& meta, size_t seed) {
  return RecordHasher(seed).add(meta.original).add(meta.small).add(meta.focus).result();
}

// All eight attachment fields take part, meta included, matching the defaulted equality.
size_t qHash(const MastodonAttachment& attachment, size_t seed) {
  return RecordHasher(seed)
      .add(attachment.id)
      .add(attachment.type)
      .add(attachment.url)
      .add(attachment.remoteURL)
      .add(attachment.previewURL)
      .add(attachment.textURL)
      .add(attachment.description)
      .add(attachment.meta)
      .result();
}

}  // namespace tidewell
