#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <optional>

namespace tidewell {

// How the server keeps the fields of a record: one tagged binary value per field.
// Dates keep their milliseconds; an asset keeps the name of its file in the
// container's asset folder.
class CloudFieldCoding {
 public:
  static QByteArray encode(const QVariantMap& fields);
  // Nothing when the bytes are not a field list this coding wrote.
  static std::optional<QVariantMap> decode(const QByteArray& bytes);
};

}  // namespace tidewell
