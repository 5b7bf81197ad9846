/*
 * Maps entity descriptions onto SQL table layouts, converts values between their natural Qt form
 * and the form SQLite stores, and orders stored values. The EntityMapping constructor lays out an
 * entity's columns and prebuilds the SELECT list of columns loaded up front. storageValue and
 * naturalValue convert by a column's declared type. storedFormOf converts by a value's runtime
 * type when no column type is at hand. compareStoredValues orders values already in stored form.
 */
#include "platform/objectstore/EntityMapping.h"

#include "platform/objectstore/SqliteConnection.h"
#include "platform/objectstore/KeyValueObject.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/predicate/TextFolding.h"

#include <QDateTime>

namespace tidewell {

// Embedded double quotes are doubled, so a"b becomes "a""b" and can't end the identifier early.
QString quoteIdentifier(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

EntityMapping::EntityMapping(const EntityDescription& description)
    : entity(&description), quotedTable(quoteIdentifier(description.name)) {
  // Attributes come first, so an attribute's column index equals its position in
  // description.attributes; the flag after lazy is set only for a lazy String attribute.
  for (const auto& attribute : description.attributes)
    columns.push_back({attribute.name, attribute.type, attribute.lazy,
                       attribute.lazy && attribute.type == AttributeType::String, nullptr,
                       quoteIdentifier(attribute.name)});
  // Only the to-one side gets a column, an Integer holding the destination's key, with its
  // relationship description kept.
  for (const auto& relationship : description.relationships)
    if (!relationship.toMany)
      columns.push_back({relationship.name, AttributeType::Integer, false, false, &relationship,
                         quoteIdentifier(relationship.name)});
  // The list always opens with the primary key and _opt, so the eager column at eagerColumns
  // position k is result column k + 2; two eager attributes title and date give t0._pk, t0._opt,
  // t0."title", t0."date".
  QStringList selected{QStringLiteral("t0._pk"), QStringLiteral("t0._opt")};
  for (int i = 0; i < int(columns.size()); ++i) {
    columnIndexes.insert(columns[i].name, i);
    // Lazy columns stay out of the SELECT list but still get an entry in columnIndexes.
    if (columns[i].lazy) {
      lazyColumns.push_back(i);
      continue;
    }
    eagerColumns.push_back(i);
    selected << QStringLiteral("t0.") + columns[i].quotedName;
  }
  selectEagerColumns = selected.join(QStringLiteral(", "));
}

// An invalid or null value becomes an invalid QVariant, bound as SQL NULL.
QVariant storageValue(const QVariant& natural, AttributeType type) {
  if (!natural.isValid() || natural.isNull()) return {};
  switch (type) {
    case AttributeType::String:
      return natural.toString();
    case AttributeType::Integer:
      return QVariant::fromValue<qint64>(natural.toLongLong());
    case AttributeType::Boolean:
      return QVariant::fromValue<qint64>(natural.toBool() ? 1 : 0);
    case AttributeType::Double:
      return natural.toDouble();
    case AttributeType::Date:
      // A QDateTime becomes milliseconds since the epoch, and an invalid one becomes NULL; any
      // other value is taken as milliseconds already.
      if (natural.typeId() == QMetaType::QDateTime) {
        const QDateTime date = natural.toDateTime();
        return date.isValid() ? QVariant::fromValue<qint64>(date.toMSecsSinceEpoch()) : QVariant();
      }
      return QVariant::fromValue<qint64>(natural.toLongLong());
    case AttributeType::Binary:
      return natural.toByteArray();
  }
  return {};
}

QVariant naturalValue(const QVariant& stored, AttributeType type) {
  if (!stored.isValid()) return {};
  switch (type) {
    case AttributeType::String:
      return stored.toString();
    case AttributeType::Integer:
      return QVariant::fromValue<qint64>(stored.toLongLong());
    case AttributeType::Boolean:
      // Any nonzero integer reads as true, not only 1.
      return stored.toLongLong() != 0;
    case AttributeType::Double:
      return stored.toDouble();
    case AttributeType::Date:
      // Read as UTC, so 0 gives 1970-01-01T00:00:00Z.
      return QDateTime::fromMSecsSinceEpoch(stored.toLongLong(), Qt::UTC);
    case AttributeType::Binary:
      return stored.toByteArray();
  }
  return {};
}

// Used where no declared type is known: integers and bools widen to qint64, objects and references
// collapse to their row ID, and any other type falls back to its string.
QVariant storedFormOf(const QVariant& natural) {
  if (!natural.isValid() || natural.isNull()) return {};
  switch (natural.typeId()) {
    case QMetaType::QDateTime: {
      const QDateTime date = natural.toDateTime();
      return date.isValid() ? QVariant::fromValue<qint64>(date.toMSecsSinceEpoch()) : QVariant();
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return QVariant::fromValue<qint64>(natural.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
      return natural;
    default:
      break;
  }
  if (natural.metaType() == QMetaType::fromType<KeyValueObject*>()) {
    const auto* object = natural.value<KeyValueObject*>();
    return object ? QVariant::fromValue<qint64>(object->rowID()) : QVariant();
  }
  if (natural.metaType() == QMetaType::fromType<ObjectReference>())
    return QVariant::fromValue<qint64>(natural.value<ObjectReference>().rowID);
  return natural.toString();
}

namespace {

enum class StorageClass { Null, Number, Text, Bytes };

StorageClass storageClass(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return StorageClass::Null;
  switch (value.typeId()) {
    case QMetaType::QString:
      return StorageClass::Text;
    case QMetaType::QByteArray:
      return StorageClass::Bytes;
    default:
      return StorageClass::Number;
  }
}

bool isFloating(const QVariant& value) {
  return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

}  // namespace

// Returns -1, 0 or 1. Values of different classes order by the StorageClass enum, Null before
// Number before Text before Bytes, so any number sorts before any string.
int compareStoredValues(const QVariant& left, const QVariant& right, bool caseInsensitive) {
  const StorageClass leftClass = storageClass(left);
  const StorageClass rightClass = storageClass(right);
  if (leftClass != rightClass) return leftClass < rightClass ? -1 : 1;
  switch (leftClass) {
    case StorageClass::Null:
      return 0;
    case StorageClass::Number:
      // Any floating side makes both compare as double, so 2 and 2.0 are equal; otherwise both
      // compare as qint64, keeping large integers exact.
      if (isFloating(left) || isFloating(right)) {
        const double a = left.toDouble(), b = right.toDouble();
        return a < b ? -1 : (a > b ? 1 : 0);
      } else {
        const qint64 a = left.toLongLong(), b = right.toLongLong();
        return a < b ? -1 : (a > b ? 1 : 0);
      }
    case StorageClass::Text:
      return caseInsensitive ? SqliteConnection::compareCaseInsensitive(left.toString(), right.toString())
                             : compareTextsByCodePoint(left.toString(), right.toString());
    case StorageClass::Bytes: {
      // QByteArray::compare may return any magnitude, so only its sign is kept.
      const int result = left.toByteArray().compare(right.toByteArray());
      return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
  }
  return 0;
}

}  // namespace tidewell
