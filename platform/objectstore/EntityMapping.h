#pragma once

#include "platform/objectstore/EntityDescription.h"
#include "platform/objectstore/NameIndex.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

namespace tidewell {

// How one entity lies in its table: every stored column of an object (attributes,
// then to-one relationships) with its position in the object's value arrays, and the
// SQL texts used for it. Made once per store from the model.
struct EntityMapping {
  struct Column {
    QString name;
    AttributeType type = AttributeType::Integer;
    bool lazy = false;
    // A lazy text, stored packed (StoredText).
    bool packedText = false;
    // Set for to-one relationships; the column holds the destination's primary key.
    const RelationshipDescription* relationship = nullptr;
    QString quotedName;
  };

  const EntityDescription* entity = nullptr;
  QString quotedTable;
  std::vector<Column> columns;
  NameIndex columnIndexes;
  // Columns loaded when a fault fires: every column that is not lazy.
  std::vector<int> eagerColumns;
  std::vector<int> lazyColumns;
  QString selectEagerColumns;  // "t0._pk, t0._opt, t0."a", ..." in eagerColumns order

  explicit EntityMapping(const EntityDescription& description);

  int columnIndex(QStringView name) const { return columnIndexes.value(name); }
  const QString& name() const { return entity->name; }
};

// The SQL form of a name: double-quoted with inner quotes doubled.
QString quoteIdentifier(const QString& name);

// Values cross between the natural Qt type of an attribute and its storage form
// (qint64 for integers, Booleans 0/1 and dates in ms since 1970 UTC; double; QString;
// QByteArray); absent values are an invalid QVariant in both forms.
QVariant storageValue(const QVariant& natural, AttributeType type);
QVariant naturalValue(const QVariant& stored, AttributeType type);

// The storage form of any natural value, whatever attribute it came from: dates as
// milliseconds, Booleans and integers as qint64, objects as their row id. Lets values
// read in memory be compared with values read from SQL.
QVariant storedFormOf(const QVariant& natural);

// Orders values in storage form the way SQLite orders them: absent first, then numbers,
// texts, bytes. Texts compare by code point, or case-insensitively like the "TWNOCASE"
// collation.
int compareStoredValues(const QVariant& left, const QVariant& right, bool caseInsensitive);

}  // namespace tidewell
