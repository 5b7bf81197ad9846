#pragma once

#include <QByteArray>
#include <QVariant>

namespace tidewell {

// Property lists (XML and binary) as QVariant trees.
//
// A value read is one of: QVariantMap (dict), QVariantList (array), QString,
// qint64 (integer), double (real), bool, QDateTime in UTC (date) and
// QByteArray (data). A UID, as keyed archives use it, reads as the dictionary
// {"CF$UID": n}, the form such archives take in XML.
//
// Writing accepts those types and the obvious relatives (any integer type,
// float, QStringList, QVariantHash). Property-list dates count seconds from
// 2001-01-01 UTC in 32 bits here, so dates outside 1933-2069 cannot be written.
class PropertyList {
 public:
  // An invalid QVariant when the bytes are neither an XML nor a binary
  // property list.
  static QVariant read(const QByteArray& bytes);

  // Empty when the value holds anything a property list cannot carry (a null
  // QVariant, an invalid or unrepresentable date, another type).
  static QByteArray writeXml(const QVariant& root);
  static QByteArray writeBinary(const QVariant& root);

  // The value exactly as it would read back after a write: integers become
  // qint64, dates UTC with millisecond precision, lists and hashes the plain
  // container types. Invalid when the value cannot be written.
  static QVariant normalized(const QVariant& value);
};

}  // namespace tidewell
