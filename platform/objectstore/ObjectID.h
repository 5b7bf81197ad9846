#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tidewell {

// The permanent name of one stored row: the store's UUID, the entity and the row's
// primary key. A plain value, safe to copy and compare on any thread; other
// processes and stored files name rows by its URI
// "x-coredata://<store UUID>/<Entity>/p<row id>".
class ObjectID {
 public:
  ObjectID() = default;
  ObjectID(QString storeIdentifier, QString entityName, qint64 rowID);

  bool isNull() const { return rowID_ <= 0; }
  const QString& storeIdentifier() const { return storeIdentifier_; }
  const QString& entityName() const { return entityName_; }
  qint64 rowID() const { return rowID_; }

  QString uriString() const;
  QUrl uriRepresentation() const;

  // Reads a URI that came from outside: anything but the exact form gives nothing.
  // Whether the store and the row exist is for the coordinator to decide.
  static std::optional<ObjectID> fromURI(const QString& uri);
  static std::optional<ObjectID> fromURI(const QUrl& uri);

  friend bool operator==(const ObjectID& a, const ObjectID& b) {
    return a.rowID_ == b.rowID_ && a.entityName_ == b.entityName_ && a.storeIdentifier_ == b.storeIdentifier_;
  }
  friend bool operator!=(const ObjectID& a, const ObjectID& b) { return !(a == b); }
  friend bool operator<(const ObjectID& a, const ObjectID& b);

 private:
  QString storeIdentifier_;
  QString entityName_;
  qint64 rowID_ = 0;
};

inline size_t qHash(const ObjectID& id, size_t seed = 0) {
  return qHashMulti(seed, id.storeIdentifier(), id.entityName(), id.rowID());
}

}  // namespace tidewell

template <>
struct std::hash<tidewell::ObjectID> {
  size_t operator()(const tidewell::ObjectID& id) const noexcept { return tidewell::qHash(id); }
};
