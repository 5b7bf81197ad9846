#pragma once

#include "platform/objectstore/EntityDescription.h"
#include "platform/predicate/PredicateNode.h"
#include "platform/predicate/SqlFragment.h"

#include <QHash>
#include <QString>

namespace tidewell {

// Compiles a predicate tree to an SQL boolean expression that never yields NULL, so NOT
// and the quantifiers keep the in-memory meaning. Key paths through to-one relationships
// become correlated subqueries on the primary key; to-many ones EXISTS or COUNT
// subqueries over the destination table through its inverse column. Every value is bound.
class PredicateSqlCompiler {
 public:
  PredicateSqlCompiler(const ManagedObjectModel& model, const QString& entityName, const QString& tableAlias);

  SqlFragment compile(const PredicateNode& node);
  SqlFragment compileKeyPath(const QStringList& keys);

 private:
  struct Piece {
    QString sql;
    QVariantList bindings;

    Piece() = default;
    Piece(const char* text) : sql(QString::fromLatin1(text)) {}
    Piece(QString text) : sql(std::move(text)) {}
    Piece(QString text, QVariantList values) : sql(std::move(text)), bindings(std::move(values)) {}
    Piece& operator+=(const Piece& other);
    friend Piece operator+(Piece left, const Piece& right) { return left += right; }
  };

  // One row of a table: the compiled row itself (alias set) or a row reached through
  // to-one relationships, known only by its primary-key expression.
  struct Row {
    QString entity;
    QString alias;
    QString primaryKey;
  };

  enum class Kind { Nil, Number, Text, Date, Bytes, Object };

  struct Operand {
    Kind kind = Kind::Nil;
    Piece sql;
    QString entity;  // Object
    bool nullable = true;
    bool constant = false;
    QVariant value;  // constant
  };

  // What a key path reaches: one value, or the members of a to-many relationship of
  // `row` with the rest of the path still to follow on each member.
  struct Reach {
    Operand value;
    bool isCollection = false;
    Row owner;
    const RelationshipDescription* toMany = nullptr;
    QStringList rest;
  };

  class Failure {
   public:
    QString message;
  };

  Piece predicate(const PredicateNode& node);
  Piece comparison(const PredicateNode& node);
  Piece quantified(const Reach& reach, const PredicateNode& node, bool all);
  Piece binary(ComparisonOperator comparison, int options, const Operand& left, const Operand& right);
  Piece membership(int options, const Operand& left, const QVariant& list);

  Operand operand(const PredicateExpression& expression);
  Operand constantOperand(const QVariant& value);
  Reach reach(const Row& start, const QStringList& keys);
  Piece membersFrom(const Row& owner, const RelationshipDescription& toMany, Row* member);
  Piece column(const Row& row, const QString& column);
  Piece folded(const Operand& operand, int options);
  Row startRow(const QString& variable) const;
  const EntityDescription& entity(const QString& name) const;
  QString newAlias();

  static QString quoted(const QString& identifier);
  static bool compatible(const Operand& left, const Operand& right);
  static bool compatible(const Operand& left, Kind kind, const QString& entity);
  static Kind kindOfValue(const QVariant& value);
  static QVariant boundValue(const QVariant& value);
  // A constant as it is bound: folded as the comparison folds text, when it does.
  static QVariant boundConstant(const QVariant& value, int textOptions);

  const ManagedObjectModel& model_;
  Row self_;
  QHash<QString, Row> variables_;
  int aliasCount_ = 0;
};

}  // namespace tidewell
