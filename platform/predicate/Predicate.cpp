/*
 * Builds predicate values from a parsed format, single nodes or combinations of other predicates,
 * and forwards printing, evaluation and SQL generation to the node tree. A predicate holds either
 * a shared immutable node or an error text; one with no node is invalid and turns every
 * combination containing it invalid. Nodes are shared between predicates rather than copied, so
 * combining reuses each child's tree.
 */
#include "platform/predicate/Predicate.h"

#include "platform/predicate/PredicateEvaluator.h"
#include "platform/predicate/PredicateNode.h"
#include "platform/predicate/PredicateParser.h"
#include "platform/predicate/PredicateSqlCompiler.h"

namespace tidewell {
namespace {

PredicateNodePointer constantNode(PredicateNode::Kind kind) {
  auto node = std::make_shared<PredicateNode>();
  // Constant nodes have no children; only their kind matters.
  node->kind = kind;
  return node;
}

}  // namespace

Predicate Predicate::fromFormat(const QString& format, const QVariantList& arguments) {
  return PredicateParser(format, arguments).parse();
}

Predicate Predicate::fromNode(std::shared_ptr<const PredicateNode> node) {
  Predicate predicate;
  predicate.node_ = std::move(node);
  return predicate;
}

Predicate Predicate::invalid(const QString& errorText) {
  Predicate predicate;
  predicate.errorText_ = errorText;
  return predicate;
}

Predicate Predicate::truePredicate() {
  return fromNode(constantNode(PredicateNode::Kind::True));
}

Predicate Predicate::falsePredicate() {
  return fromNode(constantNode(PredicateNode::Kind::False));
}

// An empty AND is always true and an empty OR always false; a compound of one predicate
// is that predicate, so composing never changes what format() prints.
Predicate Predicate::compound(int kind, const QList<Predicate>& predicates) {
  const auto compoundKind = PredicateNode::Kind(kind);
  // The first invalid child decides the result, and its error text passes on unchanged.
  for (const Predicate& predicate : predicates)
    if (!predicate.isValid())
      return invalid(predicate.errorText_.isEmpty() ? QStringLiteral("A null predicate cannot be combined")
                                                    : predicate.errorText_);
  if (predicates.isEmpty())
    return compoundKind == PredicateNode::Kind::And ? truePredicate() : falsePredicate();
  // Returning the one predicate itself adds no And or Or node around it.
  if (predicates.size() == 1) return predicates.front();
  auto node = std::make_shared<PredicateNode>();
  node->kind = compoundKind;
  // Children are shared, not copied; the nodes are immutable through the const pointer.
  for (const Predicate& predicate : predicates) node->children.push_back(predicate.node_);
  return fromNode(std::move(node));
}

Predicate Predicate::andPredicate(const QList<Predicate>& predicates) {
  return compound(int(PredicateNode::Kind::And), predicates);
}

Predicate Predicate::orPredicate(const QList<Predicate>& predicates) {
  return compound(int(PredicateNode::Kind::Or), predicates);
}

Predicate Predicate::notPredicate(const Predicate& predicate) {
  // An invalid operand goes through compound so it becomes an invalid predicate with the same
  // error text.
  if (!predicate.isValid()) return compound(int(PredicateNode::Kind::Not), {predicate});
  auto node = std::make_shared<PredicateNode>();
  node->kind = PredicateNode::Kind::Not;
  node->children.push_back(predicate.node_);
  return fromNode(std::move(node));
}

QString Predicate::format() const {
  return node_ ? formatPredicateNode(*node_) : QString();
}

bool Predicate::evaluate(const KeyValueObject* object) const {
  // An invalid predicate matches no object.
  return node_ && PredicateEvaluator(object).evaluate(*node_);
}

SqlFragment Predicate::toSql(const ManagedObjectModel& model, const QString& entityName,
                             const QString& tableAlias) const {
  // An invalid predicate gives a failed fragment carrying its own error, or a default text when it
  // has none.
  if (!node_)
    return SqlFragment::failure(errorText_.isEmpty() ? QStringLiteral("A null predicate has no SQL")
                                                     : errorText_);
  return PredicateSqlCompiler(model, entityName, tableAlias).compile(*node_);
}

bool operator==(const Predicate& left, const Predicate& right) {
  // Two invalid predicates are equal only when their error texts match; a valid one never equals
  // an invalid one.
  if (!left.node_ || !right.node_) return !left.node_ && !right.node_ && left.errorText_ == right.errorText_;
  // The same shared node is equal without comparing the trees.
  return left.node_ == right.node_ || predicateNodesEqual(*left.node_, *right.node_);
}

QVariant valueForKeyPath(const KeyValueObject* object, const QString& keyPath) {
  // Empty segments are dropped, so "feed..title" walks feed and then title.
  return PredicateEvaluator::valueAlong(object, keyPath.split(u'.', Qt::SkipEmptyParts), false);
}

SqlFragment keyPathSql(const ManagedObjectModel& model, const QString& entityName, const QString& tableAlias,
                       const QString& keyPath) {
  // Unlike valueForKeyPath, the split keeps empty segments and hands them to the compiler as they
  // are.
  return PredicateSqlCompiler(model, entityName, tableAlias).compileKeyPath(keyPath.split(u'.'));
}

}  // namespace tidewell
