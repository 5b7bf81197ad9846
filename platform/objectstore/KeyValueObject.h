#pragma once

#include <QVariant>

#include <vector>

namespace tidewell {

struct EntityDescription;

// What a predicate or a sort descriptor needs of an object to evaluate in memory.
// Managed objects implement it; tests may implement it over plain values.
class KeyValueObject {
 public:
  virtual ~KeyValueObject() = default;

  virtual const EntityDescription& entityDescription() const = 0;
  // The stored row's primary key; given at insert, so unsaved objects have one too.
  virtual qint64 rowID() const = 0;
  // An attribute's value in its natural Qt type (QString, qint64, double, bool,
  // QDateTime in UTC, QByteArray); an invalid QVariant when absent.
  virtual QVariant valueForKey(const QString& key) const = 0;
  // The destination of a to-one relationship, or nullptr.
  virtual KeyValueObject* toOne(const QString& relationship) const = 0;
  // The members of a to-many relationship, in no particular order.
  virtual std::vector<KeyValueObject*> toMany(const QString& relationship) const = 0;
};

}  // namespace tidewell
