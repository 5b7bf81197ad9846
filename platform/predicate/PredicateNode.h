#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace tidewell {

struct PredicateNode;

// An operand of a comparison. Constants hold normalised values: nil (invalid QVariant),
// bool, qint64, double, QString, QDateTime (UTC), QByteArray, ObjectReference or a
// QVariantList of those.
struct PredicateExpression {
  enum class Kind { Constant, KeyPath, Subquery };

  Kind kind = Kind::Constant;
  QVariant constant;
  // KeyPath: the variable it starts from ("" = the evaluated object itself) and the keys
  // after it; an empty list means the object or the variable itself.
  QString variable;
  QStringList keys;
  // Subquery: keys name the collection (from variable), subqueryVariable is bound to each
  // member while subquery is evaluated; the result is always the count of matches.
  QString subqueryVariable;
  std::shared_ptr<const PredicateNode> subquery;

  static PredicateExpression constantValue(QVariant value) {
    PredicateExpression expression;
    expression.constant = std::move(value);
    return expression;
  }
  static PredicateExpression keyPath(QString variable, QStringList keys) {
    PredicateExpression expression;
    expression.kind = Kind::KeyPath;
    expression.variable = std::move(variable);
    expression.keys = std::move(keys);
    return expression;
  }
};

enum class ComparisonOperator {
  Equal,
  NotEqual,
  Less,
  LessOrEqual,
  Greater,
  GreaterOrEqual,
  BeginsWith,
  EndsWith,
  Contains,
  Like,
  In
};

enum class ComparisonModifier { Direct, Any, All, None };

// Text comparison options, as the flags the SQL functions take.
enum ComparisonOption { CaseInsensitive = 1, DiacriticInsensitive = 2 };

struct PredicateNode {
  enum class Kind { True, False, And, Or, Not, Comparison };

  Kind kind = Kind::True;
  std::vector<std::shared_ptr<const PredicateNode>> children;  // And, Or, Not
  ComparisonOperator comparison = ComparisonOperator::Equal;
  ComparisonModifier modifier = ComparisonModifier::Direct;
  int options = 0;
  PredicateExpression left;
  PredicateExpression right;
};

using PredicateNodePointer = std::shared_ptr<const PredicateNode>;

bool predicateNodesEqual(const PredicateNode& left, const PredicateNode& right);
bool predicateConstantsEqual(const QVariant& left, const QVariant& right);
QString formatPredicateNode(const PredicateNode& node);
// Words a key must be written with "#" to be read as a key.
bool isReservedPredicateWord(const QString& word);
// Dates in format texts count seconds from this instant.
constexpr qint64 kReferenceDateMilliseconds = 978307200000;  // 2001-01-01T00:00:00Z

}  // namespace tidewell
