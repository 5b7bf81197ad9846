#pragma once

#include "platform/objectstore/KeyValueObject.h"
#include "platform/predicate/PredicateNode.h"

#include <QHash>
#include <QVariant>

#include <vector>

namespace tidewell {

// Decides a predicate tree for one object in memory, with the meaning the SQL compiler
// gives the same tree.
class PredicateEvaluator {
 public:
  explicit PredicateEvaluator(const KeyValueObject* object);

  bool evaluate(const PredicateNode& node);

  // How a key path reads in memory: objects as KeyValueObject* (asReferences false) or as
  // ObjectReference (true), to-many members as a flattened QVariantList.
  static QVariant valueAlong(const KeyValueObject* object, const QStringList& keys, bool asReferences);

 private:
  bool evaluateComparison(const PredicateNode& node);
  QVariant value(const PredicateExpression& expression);
  QVariantList collection(const PredicateExpression& expression);
  const KeyValueObject* start(const QString& variable) const;
  qint64 subqueryCount(const PredicateExpression& expression);

  const KeyValueObject* object_;
  QHash<QString, const KeyValueObject*> variables_;
};

// The comparison rules shared by every in-memory caller; values as valueAlong gives them
// with asReferences true, or predicate constants.
bool comparisonHolds(ComparisonOperator comparison, int options, const QVariant& left, const QVariant& right);

}  // namespace tidewell
