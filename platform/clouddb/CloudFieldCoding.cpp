/*
 * Serializes a field map with QDataStream in the fixed Qt 6.0 format: a magic number and a field
 * count, then for each field its key, a one-byte tag and the value. decode reverses this through
 * readValue. It rejects the whole input on an unknown tag, a nested list, an oversized list or any
 * stream error, so a caller gets every field or nothing.
 */
#include "platform/clouddb/CloudFieldCoding.h"

#include "platform/clouddb/CloudAsset.h"
#include "platform/clouddb/CloudReference.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>

namespace tidewell {

namespace {

// Tags start at 1, so a tag byte of 0, which is what the tag keeps when the stream is exhausted,
// matches no case and ends in nothing.
enum class Tag : quint8 { Text = 1, Integer, Real, Date, Bytes, Reference, Asset, List };

constexpr quint32 kMagic = 0x54574346;  // "TWCF"
// Caps a declared list length at 1,048,576 elements, so a corrupt count cannot make readValue
// attempt billions of reads.
constexpr int kMaximumListLength = 1 << 20;

// The tag is chosen from the variant's exact type id. A list writes its element count, then each
// element through this same function.
void writeValue(QDataStream& stream, const QVariant& value) {
  const int type = value.typeId();
  if (type == QMetaType::QString) {
    stream << quint8(Tag::Text) << value.toString();
  } else if (type == QMetaType::LongLong) {
    stream << quint8(Tag::Integer) << qint64(value.toLongLong());
  } else if (type == QMetaType::Double) {
    stream << quint8(Tag::Real) << value.toDouble();
  } else if (type == QMetaType::QDateTime) {
    // Dates are kept as whole milliseconds since the epoch, so finer precision and the time zone
    // are dropped; decode gives them back in UTC.
    stream << quint8(Tag::Date) << qint64(value.toDateTime().toMSecsSinceEpoch());
  } else if (type == QMetaType::QByteArray) {
    stream << quint8(Tag::Bytes) << value.toByteArray();
  } else if (type == qMetaTypeId<CloudReference>()) {
    const CloudRecordID& recordID = value.value<CloudReference>().recordID();
    // A reference is stored as three strings: record name, zone name, owner name. readValue
    // rebuilds the IDs in that same order.
    stream << quint8(Tag::Reference) << recordID.recordName() << recordID.zoneID().zoneName()
           << recordID.zoneID().ownerName();
  } else if (type == qMetaTypeId<CloudAsset>()) {
    stream << quint8(Tag::Asset) << value.value<CloudAsset>().filePath();
  } else if (type == QMetaType::QVariantList) {
    const QVariantList list = value.toList();
    stream << quint8(Tag::List) << quint32(list.size());
    for (const QVariant& element : list) writeValue(stream, element);
  }
}

// insideList limits nesting to one level: a list inside a list makes the whole decode fail.
std::optional<QVariant> readValue(QDataStream& stream, bool insideList) {
  quint8 tag = 0;
  stream >> tag;
  switch (Tag(tag)) {
    case Tag::Text: {
      QString text;
      stream >> text;
      return QVariant(text);
    }
    case Tag::Integer: {
      qint64 number = 0;
      stream >> number;
      return QVariant(number);
    }
    case Tag::Real: {
      double number = 0;
      stream >> number;
      return QVariant(number);
    }
    case Tag::Date: {
      qint64 milliseconds = 0;
      stream >> milliseconds;
      return QVariant(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC));
    }
    case Tag::Bytes: {
      QByteArray bytes;
      stream >> bytes;
      return QVariant(bytes);
    }
    case Tag::Reference: {
      QString recordName, zoneName, ownerName;
      stream >> recordName >> zoneName >> ownerName;
      return QVariant::fromValue(
          CloudReference(CloudRecordID(recordName, CloudRecordZoneID(zoneName, ownerName))));
    }
    case Tag::Asset: {
      QString fileName;
      stream >> fileName;
      return QVariant::fromValue(CloudAsset(fileName));
    }
    case Tag::List: {
      if (insideList) return std::nullopt;
      quint32 count = 0;
      stream >> count;
      if (count > quint32(kMaximumListLength)) return std::nullopt;
      QVariantList list;
      // The loop also stops as soon as the stream fails, so a count larger than the data ends
      // early; decode's status check then rejects the result.
      for (quint32 index = 0; index < count && stream.status() == QDataStream::Ok; ++index) {
        std::optional<QVariant> element = readValue(stream, true);
        if (!element) return std::nullopt;
        list.append(*element);
      }
      return QVariant(list);
    }
  }
  return std::nullopt;
}

}  // namespace

QByteArray CloudFieldCoding::encode(const QVariantMap& fields) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_6_0);
  // The count is written up front from fields.size(), and decode reads exactly that many key and
  // value pairs.
  stream << kMagic << quint32(fields.size());
  for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
    stream << field.key();
    writeValue(stream, field.value());
  }
  return bytes;
}

std::optional<QVariantMap> CloudFieldCoding::decode(const QByteArray& bytes) {
  QDataStream stream(bytes);
  stream.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  quint32 count = 0;
  stream >> magic >> count;
  // A wrong magic number means the bytes were not written by encode. Bytes too short for the
  // header leave magic at 0 and fail here too.
  if (magic != kMagic) return std::nullopt;
  QVariantMap fields;
  for (quint32 index = 0; index < count; ++index) {
    QString key;
    stream >> key;
    std::optional<QVariant> value = readValue(stream, false);
    // Checked after every field, so one bad field rejects the whole map instead of inserting a
    // default value.
    if (!value || stream.status() != QDataStream::Ok) return std::nullopt;
    fields.insert(key, *value);
  }
  // With exactly the magic and no count, count stays 0 and the loop is skipped; this check still
  // rejects that input.
  if (stream.status() != QDataStream::Ok) return std::nullopt;
  return fields;
}

}  // namespace tidewell
