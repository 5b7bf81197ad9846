#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tidewell {

// How a stored attribute is typed. Every attribute may be absent (SQL NULL).
// Storage: String TEXT, Integer INTEGER, Double REAL, Boolean INTEGER 0/1,
// Date INTEGER milliseconds since 1970-01-01 UTC, Binary BLOB.
enum class AttributeType { String, Integer, Double, Boolean, Date, Binary };

struct AttributeDescription {
  QString name;
  AttributeType type = AttributeType::String;
  // Large text that is loaded only when first read (article content, reader extraction).
  // A lazy text is stored packed; SQL reads it as text through "tw_text(column)".
  bool lazy = false;
};

enum class DeleteRule { Nullify, Cascade, Deny };

// Every relationship of the model is one side of a one-to-many pair. The to-one
// side is stored as an INTEGER column named after the relationship that holds
// the destination row's primary key; the to-many side is its inverse and has no column.
struct RelationshipDescription {
  QString name;
  QString destination;
  QString inverse;
  bool toMany = false;
  DeleteRule deleteRule = DeleteRule::Nullify;
};

// One entity: one table named after the entity, the primary key column "_pk",
// one column per attribute and per to-one relationship, all double-quoted in SQL.
struct EntityDescription {
  QString name;
  std::vector<AttributeDescription> attributes;
  std::vector<RelationshipDescription> relationships;
  // Columns of each index to create (attribute or to-one relationship names).
  std::vector<QStringList> indexes;

  const AttributeDescription* attribute(const QString& attributeName) const {
    for (const auto& attribute : attributes)
      if (attribute.name == attributeName) return &attribute;
    return nullptr;
  }
  const RelationshipDescription* relationship(const QString& relationshipName) const {
    for (const auto& relationship : relationships)
      if (relationship.name == relationshipName) return &relationship;
    return nullptr;
  }
};

inline const QString& primaryKeyColumn() {
  static const QString column = QStringLiteral("_pk");
  return column;
}

// The whole schema of one store.
class ManagedObjectModel {
 public:
  void addEntity(EntityDescription entity) { entities_.push_back(std::move(entity)); }
  const EntityDescription* entity(const QString& name) const {
    for (const auto& entity : entities_)
      if (entity.name == name) return &entity;
    return nullptr;
  }
  const std::vector<EntityDescription>& entities() const { return entities_; }

  // Raised whenever the schema changes; stored in the file for migrations.
  int version = 1;
  // Indexes that earlier versions made and this one no longer does, by name: a store
  // that still holds them is of this version all the same, and opening it drops them.
  std::vector<QString> retiredIndexes;

 private:
  std::vector<EntityDescription> entities_;
};

}  // namespace tidewell
