#pragma once

#include "platform/objectstore/EntityDescription.h"
#include "platform/objectstore/KeyValueObject.h"
#include "platform/predicate/Predicate.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QVariantMap>

#include <memory>
#include <vector>

struct sqlite3;

namespace tidewell::test {

// A plain object over one row read back from the seeded file.
class TestObject : public KeyValueObject {
 public:
  TestObject(const EntityDescription& entity, qint64 rowID) : entity_(entity), rowID_(rowID) {}

  const EntityDescription& entityDescription() const override { return entity_; }
  qint64 rowID() const override { return rowID_; }
  QVariant valueForKey(const QString& key) const override { return values_.value(key); }
  KeyValueObject* toOne(const QString& relationship) const override { return toOne_.value(relationship); }
  std::vector<KeyValueObject*> toMany(const QString& relationship) const override {
    return toMany_.value(relationship);
  }

  QHash<QString, QVariant> values_;
  QHash<QString, KeyValueObject*> toOne_;
  QHash<QString, std::vector<KeyValueObject*>> toMany_;

 private:
  const EntityDescription& entity_;
  qint64 rowID_;
};

// The store entities in a real SQLite file, seeded with rows chosen so that each shared
// predicate splits them, and the same rows read back into TestObjects.
class PredicateTestStore {
 public:
  PredicateTestStore();
  ~PredicateTestStore();

  static const QDateTime& now();

  const ManagedObjectModel& model() const { return model_; }
  sqlite3* database() const { return database_; }
  KeyValueObject* object(const QString& entity, qint64 rowID) const;
  QVariant objectArgument(const QString& entity, qint64 rowID) const;

  QList<qint64> allRows(const QString& entity) const;
  QList<qint64> selectWithSql(const QString& entity, const Predicate& predicate,
                              QString* sql = nullptr) const;
  QList<qint64> selectInMemory(const QString& entity, const Predicate& predicate) const;
  QVariant sqlValue(const QString& entity, qint64 rowID, const SqlFragment& expression) const;

 private:
  void createTables();
  void insertSeedRows();
  void loadObjects();
  void execute(const QString& sql, const QVariantList& bindings = {}) const;

  ManagedObjectModel model_;
  sqlite3* database_ = nullptr;
  std::vector<std::unique_ptr<TestObject>> objects_;
  QHash<QString, QHash<qint64, TestObject*>> byEntity_;
};

}  // namespace tidewell::test
