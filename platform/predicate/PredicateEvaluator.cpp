/*
 * Decides a predicate tree for one object in memory. evaluate walks the node tree and passes each
 * comparison to evaluateComparison. That method reads plain operands through value, which covers
 * constants, key paths via valueAlong and subquery counts. For ANY, ALL and NONE it reads the left
 * operand through collection, which gathers members with collectAlong. Every pair of values then
 * goes to comparisonHolds, whose kindOf classes give one set of rules for numbers, texts, dates,
 * bytes and object references. The only state shared across calls is variables_: subqueryCount
 * binds its variable to each member in turn and restores the outer binding afterwards.
 */
#include "platform/predicate/PredicateEvaluator.h"

#include "platform/objectstore/EntityDescription.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/predicate/TextFolding.h"

#include <QDateTime>

#include <optional>

namespace tidewell {
namespace {

// The classes the comparison rules tell apart; apart from object references, two present values
// compare only when their kinds match, and Nil equals only Nil.
enum class ValueKind { Nil, Number, Text, Date, Bytes, Object, List, Other };

// Maps a QVariant type to its comparison class. ObjectReference is tested before the switch
// because its id is a registered custom type, not a fixed QMetaType case. An invalid QDateTime
// counts as Nil, so it behaves like an absent value.
ValueKind kindOf(const QVariant& value) {
  if (!value.isValid()) return ValueKind::Nil;
  const int typeId = value.typeId();
  if (typeId == qMetaTypeId<ObjectReference>()) return ValueKind::Object;
  switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
      return ValueKind::Number;
    case QMetaType::QString:
      return ValueKind::Text;
    case QMetaType::QDateTime:
      return value.toDateTime().isValid() ? ValueKind::Date : ValueKind::Nil;
    case QMetaType::QByteArray:
      return ValueKind::Bytes;
    case QMetaType::QVariantList:
      return ValueKind::List;
    default:
      return ValueKind::Other;
  }
}

bool isFloatingPoint(const QVariant& value) {
  return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Gives -1, 0 or 1 using only operator<, which is all the numeric types and QByteArray need.
template <typename T>
int threeWay(const T& left, const T& right) {
  return left < right ? -1 : (right < left ? 1 : 0);
}

// The order of two present values of one kind, or nothing when they have no common order.
std::optional<int> order(const QVariant& left, const QVariant& right, int options) {
  const ValueKind kind = kindOf(left);
  // Values of different kinds have no order, so "5" < 6 is false. Object, List and Other fall into
  // the default case and get no order either, which makes every ordered comparison on them false.
  if (kind != kindOf(right)) return std::nullopt;
  switch (kind) {
    case ValueKind::Number:
      if (isFloatingPoint(left) || isFloatingPoint(right)) return threeWay(left.toDouble(), right.toDouble());
      return threeWay(left.toLongLong(), right.toLongLong());
    case ValueKind::Text:
      // Both texts are folded according to options before they are compared, so [c] and [d] take
      // effect here.
      return compareTextsByCodePoint(foldText(left.toString(), options), foldText(right.toString(), options));
    case ValueKind::Date:
      // Dates compare as instants: two QDateTime values in different zones that name the same
      // moment give 0.
      return threeWay(left.toDateTime().toMSecsSinceEpoch(), right.toDateTime().toMSecsSinceEpoch());
    case ValueKind::Bytes:
      return threeWay(left.toByteArray(), right.toByteArray());
    default:
      return std::nullopt;
  }
}

// Nil equals only Nil, which makes `system != 1` true when system is absent. Object references use
// their own equality. Every other pair is equal exactly when order reports 0, so 1 == 1.0 and true
// == 1 hold, while "1" == 1 does not.
bool valuesEqual(const QVariant& left, const QVariant& right, int options) {
  const ValueKind leftKind = kindOf(left);
  const ValueKind rightKind = kindOf(right);
  if (leftKind == ValueKind::Nil || rightKind == ValueKind::Nil) return leftKind == rightKind;
  if (leftKind == ValueKind::Object && rightKind == ValueKind::Object)
    return left.value<ObjectReference>() == right.value<ObjectReference>();
  const std::optional<int> comparison = order(left, right, options);
  return comparison && *comparison == 0;
}

// A null object reads as nil. With asReferences set, the object is wrapped as an ObjectReference,
// the form valuesEqual compares; otherwise it is wrapped as a raw pointer.
QVariant objectValue(KeyValueObject* object, bool asReferences) {
  if (!object) return {};
  return asReferences ? QVariant::fromValue(ObjectReference::of(*object)) : QVariant::fromValue(object);
}

// Splices a list into the result instead of nesting it, so a path through two to-many
// relationships yields one flat list.
void appendFlattened(QVariantList& values, const QVariant& value) {
  if (value.typeId() == QMetaType::QVariantList)
    values.append(value.toList());
  else
    values.append(value);
}

// Like valueAlong, but as the members a quantified comparison ranges over: a missing
// object on the way contributes no member, as the EXISTS of the SQL form finds no row.
void collectAlong(const KeyValueObject* object, const QStringList& keys, qsizetype index,
                  QVariantList& values) {
  if (!object) return;
  // When the keys run out on an object, that object itself becomes a member, as a reference.
  if (index == keys.size()) {
    values.append(QVariant::fromValue(ObjectReference::of(*object)));
    return;
  }
  const QString& key = keys[index];
  const RelationshipDescription* relationship = object->entityDescription().relationship(key);
  // A key that is not a relationship is read as an attribute only in the last position; an
  // attribute in the middle of a path contributes nothing.
  if (!relationship) {
    if (index + 1 == keys.size()) values.append(object->valueForKey(key));
    return;
  }
  if (!relationship->toMany) {
    collectAlong(object->toOne(key), keys, index + 1, values);
    return;
  }
  // A trailing @count contributes one member holding the size, not one member per object.
  if (index + 2 == keys.size() && keys[index + 1] == u"@count") {
    values.append(qint64(object->toMany(key).size()));
    return;
  }
  // Each member of a to-many relationship continues the walk, so ANY over a.b.c ranges over every
  // c reached through every b.
  for (KeyValueObject* member : object->toMany(key)) collectAlong(member, keys, index + 1, values);
}

// Gathers the objects a subquery ranges over. Unlike collectAlong, the path may hold only
// relationships; a key that is not one ends that branch with nothing collected, which counts as 0.
void collectObjects(const KeyValueObject* object, const QStringList& keys, qsizetype index,
                    std::vector<const KeyValueObject*>& objects) {
  if (!object) return;
  if (index == keys.size()) {
    objects.push_back(object);
    return;
  }
  const RelationshipDescription* relationship = object->entityDescription().relationship(keys[index]);
  if (!relationship) return;
  if (!relationship->toMany) {
    collectObjects(object->toOne(keys[index]), keys, index + 1, objects);
    return;
  }
  for (KeyValueObject* member : object->toMany(keys[index])) collectObjects(member, keys, index + 1, objects);
}

}  // namespace

bool comparisonHolds(ComparisonOperator comparison, int options, const QVariant& left,
                     const QVariant& right) {
  // An absent side makes every ordered comparison false, rather than ordering nil before other
  // values.
  const bool present = kindOf(left) != ValueKind::Nil && kindOf(right) != ValueKind::Nil;
  switch (comparison) {
    case ComparisonOperator::Equal:
      return valuesEqual(left, right, options);
    case ComparisonOperator::NotEqual:
      return !valuesEqual(left, right, options);
    case ComparisonOperator::Less:
    case ComparisonOperator::LessOrEqual:
    case ComparisonOperator::Greater:
    case ComparisonOperator::GreaterOrEqual: {
      const std::optional<int> sign = present ? order(left, right, options) : std::nullopt;
      if (!sign) return false;
      if (comparison == ComparisonOperator::Less) return *sign < 0;
      if (comparison == ComparisonOperator::LessOrEqual) return *sign <= 0;
      if (comparison == ComparisonOperator::Greater) return *sign > 0;
      return *sign >= 0;
    }
    case ComparisonOperator::BeginsWith:
    case ComparisonOperator::EndsWith:
    case ComparisonOperator::Contains:
    case ComparisonOperator::Like:
      // The text operators need a text on both sides; a number or nil on either side makes them
      // false.
      return kindOf(left) == ValueKind::Text && kindOf(right) == ValueKind::Text &&
             textOperationMatches(comparison, left.toString(), right.toString(), options);
    case ComparisonOperator::In: {
      // IN needs a list on the right, and a single value there makes IN false. Membership uses
      // valuesEqual, so nil IN {nil} holds and 1 IN {1.0} holds.
      if (kindOf(right) != ValueKind::List) return false;
      const QVariantList members = right.toList();
      return std::any_of(members.begin(), members.end(),
                         [&](const QVariant& member) { return valuesEqual(left, member, options); });
    }
  }
  return false;
}

PredicateEvaluator::PredicateEvaluator(const KeyValueObject* object) : object_(object) {}

// And and Or short-circuit through all_of and any_of. An And with no children is true and an Or
// with none is false.
bool PredicateEvaluator::evaluate(const PredicateNode& node) {
  switch (node.kind) {
    case PredicateNode::Kind::True:
      return true;
    case PredicateNode::Kind::False:
      return false;
    case PredicateNode::Kind::And:
      return std::all_of(node.children.begin(), node.children.end(),
                         [this](const PredicateNodePointer& child) { return evaluate(*child); });
    case PredicateNode::Kind::Or:
      return std::any_of(node.children.begin(), node.children.end(),
                         [this](const PredicateNodePointer& child) { return evaluate(*child); });
    case PredicateNode::Kind::Not:
      // A Not node holds its one operand in children.front().
      return !evaluate(*node.children.front());
    case PredicateNode::Kind::Comparison:
      return evaluateComparison(node);
  }
  return false;
}

bool PredicateEvaluator::evaluateComparison(const PredicateNode& node) {
  // The right side is read once and reused for every member of a quantified left side.
  const QVariant right = value(node.right);
  if (node.modifier == ComparisonModifier::Direct)
    return comparisonHolds(node.comparison, node.options, value(node.left), right);
  // ALL and NONE over an empty member list are true and ANY is false, as all_of, none_of and
  // any_of give.
  const QVariantList members = collection(node.left);
  const auto holds = [&](const QVariant& member) {
    return comparisonHolds(node.comparison, node.options, member, right);
  };
  switch (node.modifier) {
    case ComparisonModifier::Any:
      return std::any_of(members.begin(), members.end(), holds);
    case ComparisonModifier::All:
      return std::all_of(members.begin(), members.end(), holds);
    case ComparisonModifier::None:
      return std::none_of(members.begin(), members.end(), holds);
    case ComparisonModifier::Direct:
      break;
  }
  return false;
}

const KeyValueObject* PredicateEvaluator::start(const QString& variable) const {
  // An empty name means the evaluated object. An unbound name gives null from QHash::value, which
  // every reader treats as a missing object.
  return variable.isEmpty() ? object_ : variables_.value(variable);
}

QVariant PredicateEvaluator::value(const PredicateExpression& expression) {
  switch (expression.kind) {
    case PredicateExpression::Kind::Constant:
      return expression.constant;
    case PredicateExpression::Kind::KeyPath:
      // Key paths are read with asReferences true, so objects reach comparisonHolds as
      // ObjectReference values, comparable with constants.
      return valueAlong(start(expression.variable), expression.keys, true);
    case PredicateExpression::Kind::Subquery:
      return subqueryCount(expression);
  }
  return {};
}

QVariantList PredicateEvaluator::collection(const PredicateExpression& expression) {
  // An operand that is not a key path becomes members by flattening: a list constant gives its
  // elements, and a single value or a subquery count gives one member.
  if (expression.kind != PredicateExpression::Kind::KeyPath) {
    QVariantList members;
    appendFlattened(members, value(expression));
    return members;
  }
  QVariantList members;
  collectAlong(start(expression.variable), expression.keys, 0, members);
  return members;
}

// Counts the collected members for which the nested predicate holds, with subqueryVariable bound
// to each member in turn.
qint64 PredicateEvaluator::subqueryCount(const PredicateExpression& expression) {
  std::vector<const KeyValueObject*> members;
  collectObjects(start(expression.variable), expression.keys, 0, members);
  qint64 count = 0;
  for (const KeyValueObject* member : members) {
    // The outer binding is saved and put back after each member, so a subquery reusing an outer
    // variable name leaves the outer binding intact once it is done.
    const KeyValueObject* shadowed = variables_.value(expression.subqueryVariable);
    variables_.insert(expression.subqueryVariable, member);
    if (evaluate(*expression.subquery)) ++count;
    if (shadowed)
      variables_.insert(expression.subqueryVariable, shadowed);
    else
      variables_.remove(expression.subqueryVariable);
  }
  return count;
}

QVariant PredicateEvaluator::valueAlong(const KeyValueObject* object, const QStringList& keys,
                                        bool asReferences) {
  if (!object) {
    // Whatever entity lies behind a missing object, a count over it is 0, as in SQL.
    return !keys.isEmpty() && keys.last() == u"@count" ? QVariant(qint64(0)) : QVariant();
  }
  // const_cast is needed only because objectValue wraps a non-const KeyValueObject*; the object is
  // not modified here.
  if (keys.isEmpty()) return objectValue(const_cast<KeyValueObject*>(object), asReferences);
  const QString& key = keys.front();
  const RelationshipDescription* relationship = object->entityDescription().relationship(key);
  // An attribute key ends the path; any keys after an attribute give nil.
  if (!relationship) return keys.size() == 1 ? object->valueForKey(key) : QVariant();
  const QStringList rest = keys.mid(1);
  if (!relationship->toMany) return valueAlong(object->toOne(key), rest, asReferences);
  const std::vector<KeyValueObject*> members = object->toMany(key);
  // The size is returned as qint64 so it compares as an integer Number.
  if (rest.size() == 1 && rest.front() == u"@count") return qint64(members.size());
  QVariantList values;
  // Each member's value is flattened in, so nested to-many paths give one list.
  for (KeyValueObject* member : members) appendFlattened(values, valueAlong(member, rest, asReferences));
  return values;
}

}  // namespace tidewell
