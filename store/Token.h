#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "store/StoredAttributes.h"

namespace tidewell {

// One stored iCloud change token: of a record zone ("Item Zone", ...) or, under
// "Server Zone", of the database. One row per identifier.
class Token : public ManagedObject {
  Q_OBJECT

 public:
  static QString entity() { return QStringLiteral("Token"); }
  static FetchRequest fetchRequest() { return FetchRequest(entity()); }

  TIDEWELL_STORED_ATTRIBUTE(QString, identifier, setIdentifier)
  // The token as a keyed archive.
  TIDEWELL_STORED_ATTRIBUTE(QByteArray, data, setData)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, created, setCreated)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, modified, setModified)

  // True for the token of a completed zone download.
  std::optional<bool> isFinal() const { return storedAttribute<bool>(*this, QStringLiteral("final")); }
  void setFinal(const std::optional<bool>& value) {
    storeAttribute<bool>(*this, QStringLiteral("final"), value);
  }
};

}  // namespace tidewell
