/*
 * Translates a parsed predicate tree into an SQL boolean expression over one entity's table, with
 * its values kept apart as positional bindings. compile and compileKeyPath catch every Failure
 * thrown during the walk and return it as a failed SqlFragment. predicate and comparison descend
 * the tree, while reach resolves key paths against the model: it follows to-one relationships
 * through their foreign key columns and stops at a to-many relationship. quantified, @count and
 * SUBQUERY turn that stop into correlated EXISTS or COUNT subqueries. Each Piece carries its SQL
 * text together with the values for its '?' marks in the same order, so pieces are only ever
 * joined by concatenation.
 */
#include "platform/predicate/PredicateSqlCompiler.h"

#include "platform/predicate/ObjectReference.h"
#include "platform/predicate/TextFolding.h"

#include <QDateTime>

#include <optional>

namespace tidewell {
namespace {

// Maps the four text-matching operators to SQL functions named tw_..., which the database
// connection must provide; binary passes each function the two operands and the option bits as a
// number. Any other operator gives an empty name.
QString sqlFunctionName(ComparisonOperator comparison) {
  switch (comparison) {
    case ComparisonOperator::BeginsWith:
      return QStringLiteral("tw_beginswith");
    case ComparisonOperator::EndsWith:
      return QStringLiteral("tw_endswith");
    case ComparisonOperator::Contains:
      return QStringLiteral("tw_contains");
    case ComparisonOperator::Like:
      return QStringLiteral("tw_like");
    default:
      return {};
  }
}

// Only the four ordering operators have an SQL spelling here. Equal and NotEqual use IS and IS NOT
// in binary instead, so an absent value compares as 0 or 1 rather than NULL.
QString sqlOperator(ComparisonOperator comparison) {
  switch (comparison) {
    case ComparisonOperator::Less:
      return QStringLiteral(" < ");
    case ComparisonOperator::LessOrEqual:
      return QStringLiteral(" <= ");
    case ComparisonOperator::Greater:
      return QStringLiteral(" > ");
    case ComparisonOperator::GreaterOrEqual:
      return QStringLiteral(" >= ");
    default:
      return {};
  }
}

}  // namespace

// Appending keeps the placeholders aligned: the bindings of other follow this piece's bindings
// exactly as its '?' marks follow in the text.
PredicateSqlCompiler::Piece& PredicateSqlCompiler::Piece::operator+=(const Piece& other) {
  sql += other.sql;
  bindings += other.bindings;
  return *this;
}

// Without an alias, the entity name itself qualifies the root row's columns. For alias a,
// primaryKey becomes "a" followed by a dot and the quoted primary key column.
PredicateSqlCompiler::PredicateSqlCompiler(const ManagedObjectModel& model, const QString& entityName,
                                           const QString& tableAlias)
    : model_(model) {
  self_.entity = entityName;
  self_.alias = tableAlias.isEmpty() ? entityName : tableAlias;
  self_.primaryKey = quoted(self_.alias) + u'.' + quoted(primaryKeyColumn());
}

// The entity lookup comes first, so a missing root entity fails even for TRUE or FALSE, which
// never touch the model.
SqlFragment PredicateSqlCompiler::compile(const PredicateNode& node) {
  try {
    entity(self_.entity);
    Piece piece = predicate(node);
    return SqlFragment{piece.sql, piece.bindings, {}};
  } catch (const Failure& failure) {
    return SqlFragment::failure(failure.message);
  }
}

// Gives the SQL for one value reached from the root row, such as a column, a foreign key or an
// @count subquery. A path that stops at a to-many relationship fails.
SqlFragment PredicateSqlCompiler::compileKeyPath(const QStringList& keys) {
  try {
    entity(self_.entity);
    const Reach reached = reach(self_, keys);
    if (reached.isCollection)
      throw Failure{QStringLiteral("The key path \"%1\" leads to many values").arg(keys.join(u'.'))};
    return SqlFragment{reached.value.sql.sql, reached.value.sql.bindings, {}};
  } catch (const Failure& failure) {
    return SqlFragment::failure(failure.message);
  }
}

// ---- predicates

PredicateSqlCompiler::Piece PredicateSqlCompiler::predicate(const PredicateNode& node) {
  switch (node.kind) {
    case PredicateNode::Kind::True:
      // True and false become the integers 1 and 0, the same values every compiled comparison
      // yields.
      return "1";
    case PredicateNode::Kind::False:
      return "0";
    case PredicateNode::Kind::Not:
      return "(NOT " + predicate(*node.children.front()) + ")";
    case PredicateNode::Kind::Comparison:
      return comparison(node);
    case PredicateNode::Kind::And:
    case PredicateNode::Kind::Or:
      break;
  }
  // And and Or wrap all their children in one pair of parentheses, compiled in order, so a AND b
  // AND c becomes (a AND b AND c).
  const Piece separator = node.kind == PredicateNode::Kind::And ? " AND " : " OR ";
  Piece piece = "(";
  for (size_t index = 0; index < node.children.size(); ++index) {
    if (index > 0) piece += separator;
    piece += predicate(*node.children[index]);
  }
  return piece + ")";
}

// ANY, ALL and NONE apply only when the left key path ends at a to-many relationship, and NONE is
// compiled as the negation of ANY.
PredicateSqlCompiler::Piece PredicateSqlCompiler::comparison(const PredicateNode& node) {
  Operand left;
  if (node.left.kind == PredicateExpression::Kind::KeyPath) {
    const Reach reached = reach(startRow(node.left.variable), node.left.keys);
    if (reached.isCollection) {
      switch (node.modifier) {
        case ComparisonModifier::Any:
          return quantified(reached, node, false);
        case ComparisonModifier::All:
          return quantified(reached, node, true);
        case ComparisonModifier::None:
          return "(NOT " + quantified(reached, node, false) + ")";
        case ComparisonModifier::Direct:
          throw Failure{QStringLiteral("The key path \"%1\" leads to many values: compare it with ANY, ALL, "
                                       "NONE or @count")
                            .arg(node.left.keys.join(u'.'))};
      }
    }
    left = reached.value;
  } else {
    left = operand(node.left);
  }
  // Reached only when the left side gave a single value, so a leftover modifier has nothing to
  // range over.
  if (node.modifier != ComparisonModifier::Direct)
    throw Failure{QStringLiteral("ANY, ALL and NONE need a key path through a to-many relationship")};
  if (node.comparison == ComparisonOperator::In) {
    if (node.right.kind != PredicateExpression::Kind::Constant ||
        node.right.constant.typeId() != QMetaType::QVariantList)
      throw Failure{QStringLiteral("IN needs a list of values")};
    return membership(node.options, left, node.right.constant);
  }
  return binary(node.comparison, node.options, left, operand(node.right));
}

// ANY holds when some member satisfies the rest of the comparison, ALL when none fails it;
// an empty relationship makes ANY false and ALL true, as in memory.
PredicateSqlCompiler::Piece PredicateSqlCompiler::quantified(const Reach& reached, const PredicateNode& node,
                                                             bool all) {
  Row member;
  const Piece members = membersFrom(reached.owner, *reached.toMany, &member);
  // The remaining keys are resolved from the fresh member alias. If they cross another to-many
  // relationship, the same quantifier applies again inside, so ALL with a.b.x > 1 requires every b
  // of every a.
  const Reach inner = reach(member, reached.rest);
  Piece condition;
  if (inner.isCollection) {
    condition = quantified(inner, node, all);
  } else if (node.comparison == ComparisonOperator::In) {
    if (node.right.kind != PredicateExpression::Kind::Constant ||
        node.right.constant.typeId() != QMetaType::QVariantList)
      throw Failure{QStringLiteral("IN needs a list of values")};
    condition = membership(node.options, inner.value, node.right.constant);
  } else {
    condition = binary(node.comparison, node.options, inner.value, operand(node.right));
  }
  // Because binary never yields NULL, NOT condition selects exactly the members that fail.
  if (all) return "(NOT EXISTS (SELECT 1 " + members + " AND NOT " + condition + "))";
  return "(EXISTS (SELECT 1 " + members + " AND " + condition + "))";
}

// Every comparison yields 0 or 1, never NULL: absent values are decided with IS.
PredicateSqlCompiler::Piece PredicateSqlCompiler::binary(ComparisonOperator comparison, int options,
                                                         const Operand& left, const Operand& right) {
  // An absent constant has no sql (see constantOperand), so it is decided here and never spliced
  // into the text. Against a column, Equal becomes IS NULL; any operator other than Equal or
  // NotEqual with an absent side gives 0.
  if (left.kind == Kind::Nil || right.kind == Kind::Nil) {
    const bool bothAbsent = left.kind == right.kind;
    const Operand& other = left.kind == Kind::Nil ? right : left;
    if (comparison == ComparisonOperator::Equal) return bothAbsent ? "1" : "(" + other.sql + " IS NULL)";
    if (comparison == ComparisonOperator::NotEqual)
      return bothAbsent ? "0" : "(" + other.sql + " IS NOT NULL)";
    return "0";
  }
  if (!compatible(left, right)) {
    // Values of different kinds are never equal; only two absent values are.
    if (comparison != ComparisonOperator::Equal && comparison != ComparisonOperator::NotEqual) return "0";
    // A side that cannot be absent, such as a constant, rules out both sides being absent, so the
    // answer is fixed. For example, a text column Equal to the number 5 compiles to 0.
    if (!left.nullable || !right.nullable) return comparison == ComparisonOperator::Equal ? "0" : "1";
    const Piece bothAbsent = "(" + left.sql + " IS NULL AND " + right.sql + " IS NULL)";
    return comparison == ComparisonOperator::Equal ? bothAbsent : "(NOT " + bothAbsent + ")";
  }
  // compatible guarantees both sides have the same kind, so text options survive only for text and
  // are dropped for numbers, dates and the rest.
  const int textOptions = left.kind == Kind::Text ? options : 0;
  switch (comparison) {
    case ComparisonOperator::Equal:
      return "(" + folded(left, textOptions) + " IS " + folded(right, textOptions) + ")";
    case ComparisonOperator::NotEqual:
      return "(" + folded(left, textOptions) + " IS NOT " + folded(right, textOptions) + ")";
    case ComparisonOperator::Less:
    case ComparisonOperator::LessOrEqual:
    case ComparisonOperator::Greater:
    case ComparisonOperator::GreaterOrEqual: {
      // Object references have no order, so ordering them is false.
      if (left.kind == Kind::Object) return "0";
      // The unary plus keeps the planner from reading "IS NOT NULL" as a second bound
      // of an index range: a range of both bounds looks so narrow that it would win
      // over an index that gives the order, and then sort every matching row.
      Piece piece = "(";
      // Constants are never nullable, so these guards never repeat a '?' and its binding.
      if (left.nullable) piece += "+" + left.sql + " IS NOT NULL AND ";
      if (right.nullable) piece += "+" + right.sql + " IS NOT NULL AND ";
      return piece + folded(left, textOptions) + sqlOperator(comparison) + folded(right, textOptions) + ")";
    }
    case ComparisonOperator::BeginsWith:
    case ComparisonOperator::EndsWith:
    case ComparisonOperator::Contains:
    case ComparisonOperator::Like:
      // Matching on a non-text value is false. Options travel to the SQL function as a number,
      // which is why neither side is folded here.
      if (left.kind != Kind::Text) return "0";
      return sqlFunctionName(comparison) + "(" + left.sql + ", " + right.sql + ", " +
             QString::number(options) + ")";
    case ComparisonOperator::In:
      break;
  }
  // comparison and quantified both route IN to membership before calling binary; an IN that still
  // arrives here fails with the same message.
  throw Failure{QStringLiteral("IN needs a list of values")};
}

PredicateSqlCompiler::Piece PredicateSqlCompiler::membership(int options, const Operand& left,
                                                             const QVariant& list) {
  const int textOptions = left.kind == Kind::Text ? options : 0;
  bool admitsAbsent = false;
  // Lists run to thousands of members (the articles a sync asks about): each
  // member adds its placeholder and its value in place, with no pieces of its own.
  const QVariantList values = list.toList();
  Piece members;
  members.sql.reserve(values.size() * 3);
  members.bindings.reserve(values.size());
  for (const QVariant& value : values) {
    // Nested lists are dropped, and nil members make absence match. Members of another kind or
    // another entity can never equal the left side, so they are skipped rather than bound.
    if (value.typeId() == QMetaType::QVariantList) continue;
    const Kind kind = kindOfValue(value);
    if (kind == Kind::Nil) {
      admitsAbsent = true;
      continue;
    }
    if (!compatible(left, kind, kind == Kind::Object ? value.value<ObjectReference>().entityName : QString()))
      continue;
    if (!members.sql.isEmpty()) members.sql += u", ";
    members.sql += u'?';
    members.bindings.append(boundConstant(value, textOptions));
  }
  // With an absent left side, only a nil member can match.
  if (left.kind == Kind::Nil) return admitsAbsent ? "1" : "0";
  // If no member is left to bind, IN {nil} on a column gives (col IS NULL), and IN {5} on a text
  // column gives 0.
  if (members.sql.isEmpty()) return admitsAbsent ? "(" + left.sql + " IS NULL)" : Piece("0");
  const Piece test = folded(left, textOptions) + " IN (" + members + ")";
  // For a nullable text column and the list {"a", nil, 5}: 5 is skipped, "a" is bound and nil sets
  // admitsAbsent, giving (col IS NULL OR col IN (?)).
  if (admitsAbsent) return "(" + left.sql + " IS NULL OR " + test + ")";
  // The explicit IS NOT NULL stops a NULL column from turning the IN test into NULL, keeping the
  // result 0 or 1.
  if (left.nullable) return "(" + left.sql + " IS NOT NULL AND " + test + ")";
  return "(" + test + ")";
}

// ---- operands

PredicateSqlCompiler::Operand PredicateSqlCompiler::operand(const PredicateExpression& expression) {
  switch (expression.kind) {
    case PredicateExpression::Kind::Constant:
      if (expression.constant.typeId() == QMetaType::QVariantList)
        throw Failure{QStringLiteral("A list of values can only follow IN")};
      return constantOperand(expression.constant);
    case PredicateExpression::Kind::KeyPath: {
      const Reach reached = reach(startRow(expression.variable), expression.keys);
      if (reached.isCollection)
        throw Failure{
            QStringLiteral("The key path \"%1\" leads to many values").arg(expression.keys.join(u'.'))};
      return reached.value;
    }
    case PredicateExpression::Kind::Subquery:
      break;
  }
  // Only a subquery reaches this point, and its key path must end exactly at a to-many
  // relationship, with no keys left over.
  const Reach reached = reach(startRow(expression.variable), expression.keys);
  if (!reached.isCollection || !reached.rest.isEmpty())
    throw Failure{
        QStringLiteral("SUBQUERY needs a to-many relationship, not \"%1\"").arg(expression.keys.join(u'.'))};
  Row member;
  const Piece members = membersFrom(reached.owner, *reached.toMany, &member);
  // The subquery variable is bound to the member row only while its condition compiles. An outer
  // binding of the same name is saved and put back afterwards, so nested subqueries may reuse a
  // name.
  const auto shadowed = variables_.constFind(expression.subqueryVariable);
  const std::optional<Row> previous =
      shadowed == variables_.constEnd() ? std::nullopt : std::optional<Row>(*shadowed);
  variables_.insert(expression.subqueryVariable, member);
  const Piece condition = predicate(*expression.subquery);
  if (previous)
    variables_.insert(expression.subqueryVariable, *previous);
  else
    variables_.remove(expression.subqueryVariable);
  Operand count;
  count.kind = Kind::Number;
  count.nullable = false;
  // The count is never NULL, so comparisons on it need no null guard.
  count.sql = "(SELECT COUNT(*) " + members + " AND " + condition + ")";
  return count;
}

// Constants keep their original value so that folded can bind a folded copy in its place. Their
// sql is one '?' bound to boundValue's form, and an absent constant gets no sql.
PredicateSqlCompiler::Operand PredicateSqlCompiler::constantOperand(const QVariant& value) {
  Operand constant;
  constant.kind = kindOfValue(value);
  constant.constant = true;
  constant.nullable = false;
  constant.value = value;
  if (constant.kind == Kind::Object) constant.entity = value.value<ObjectReference>().entityName;
  if (constant.kind != Kind::Nil) constant.sql = Piece(QStringLiteral("?"), {boundValue(value)});
  return constant;
}

// A to-one hop moves to a destination row that has no alias, whose primary key is the foreign key
// expression, so later columns come from column's subselects. A to-many relationship ends the walk
// and returns the owner row and the remaining keys, unless @count is the only key after it.
PredicateSqlCompiler::Reach PredicateSqlCompiler::reach(const Row& start, const QStringList& keys) {
  Row row = start;
  Reach reached;
  for (qsizetype index = 0; index < keys.size(); ++index) {
    const QString& key = keys[index];
    const bool last = index + 1 == keys.size();
    const EntityDescription& description = entity(row.entity);
    if (const RelationshipDescription* relationship = description.relationship(key)) {
      if (relationship->toMany) {
        if (index + 2 == keys.size() && keys[index + 1] == u"@count") {
          Row member;
          reached.value.kind = Kind::Number;
          reached.value.nullable = false;
          reached.value.sql = "(SELECT COUNT(*) " + membersFrom(row, *relationship, &member) + ")";
          return reached;
        }
        reached.isCollection = true;
        reached.owner = row;
        reached.toMany = relationship;
        reached.rest = keys.mid(index + 1);
        return reached;
      }
      // entity() also fails here if the destination entity is missing from the model.
      const QString destination = entity(relationship->destination).name;
      const Piece foreignKey = column(row, key);
      if (last) {
        reached.value.kind = Kind::Object;
        reached.value.entity = destination;
        reached.value.sql = foreignKey;
        return reached;
      }
      // For example, from a root aliased t, folder.name moves to the row {Folder, no alias,
      // "t"."folder"}. name then becomes (SELECT "t_N"."name" FROM "Folder" AS "t_N" WHERE
      // "t_N".pk = "t"."folder"), where pk is the quoted primary key column.
      row = Row{destination, {}, foreignKey.sql};
      continue;
    }
    if (const AttributeDescription* attribute = description.attribute(key)) {
      if (!last)
        throw Failure{QStringLiteral("The key path \"%1\" goes on after the attribute \"%2\"")
                          .arg(keys.join(u'.'), key)};
      // The table is indexed by AttributeType's underlying value, so it must list one kind per
      // enumerator in declaration order.
      static const Kind kinds[] = {Kind::Text,   Kind::Number, Kind::Number,
                                   Kind::Number, Kind::Date,   Kind::Bytes};
      reached.value.kind = kinds[int(attribute->type)];
      reached.value.sql = column(row, key);
      // Large texts may lie packed; the store's connection reads them back as text.
      if (attribute->lazy && attribute->type == AttributeType::String)
        reached.value.sql = "tw_text(" + reached.value.sql + ")";
      return reached;
    }
    throw Failure{QStringLiteral("The entity \"%1\" has no key \"%2\"").arg(row.entity, key)};
  }
  // Reached only for an empty key list, because each key either returns, throws, or continues on a
  // to-one relationship that is not last. The path then names the start row, whose primary key
  // stands for the object.
  reached.value.kind = Kind::Object;
  reached.value.entity = row.entity;
  reached.value.sql = row.primaryKey;
  reached.value.nullable = row.alias.isEmpty();
  return reached;
}

// Selects one owner's members through the destination's to-one inverse column. With inverse folder
// it gives FROM "Article" AS "t_N" WHERE "t_N"."folder" = owner's primary key. Callers append AND
// conditions after this clause.
PredicateSqlCompiler::Piece PredicateSqlCompiler::membersFrom(const Row& owner,
                                                              const RelationshipDescription& toMany,
                                                              Row* member) {
  const EntityDescription& destination = entity(toMany.destination);
  const RelationshipDescription* inverse = destination.relationship(toMany.inverse);
  if (!inverse || inverse->toMany)
    throw Failure{QStringLiteral("The relationship \"%1\" has no to-one inverse").arg(toMany.name)};
  const QString alias = newAlias();
  *member = Row{destination.name, alias, quoted(alias) + u'.' + quoted(primaryKeyColumn())};
  return "FROM " + quoted(destination.name) + " AS " + quoted(alias) + " WHERE " + quoted(alias) + u'.' +
         quoted(inverse->name) + " = " + owner.primaryKey;
}

// A row without an alias was reached through a foreign key, so its column is read by a correlated
// subselect on that key. Each such call takes a fresh alias.
PredicateSqlCompiler::Piece PredicateSqlCompiler::column(const Row& row, const QString& name) {
  if (!row.alias.isEmpty()) return quoted(row.alias) + u'.' + quoted(name);
  const QString alias = newAlias();
  return "(SELECT " + quoted(alias) + u'.' + quoted(name) + " FROM " + quoted(row.entity) + " AS " +
         quoted(alias) + " WHERE " + quoted(alias) + u'.' + quoted(primaryKeyColumn()) + " = " +
         row.primaryKey + ")";
}

// With options, a constant is folded once here by foldText and bound again, while a column is
// folded row by row by tw_fold; both receive the same option bits.
PredicateSqlCompiler::Piece PredicateSqlCompiler::folded(const Operand& operand, int options) {
  if (options == 0) return operand.sql;
  if (operand.constant) return Piece(QStringLiteral("?"), {boundConstant(operand.value, options)});
  return "tw_fold(" + operand.sql + ", " + QString::number(options) + ")";
}

// An empty variable names the root row; any other name must be bound by an enclosing SUBQUERY.
PredicateSqlCompiler::Row PredicateSqlCompiler::startRow(const QString& variable) const {
  if (variable.isEmpty()) return self_;
  const auto found = variables_.constFind(variable);
  if (found == variables_.constEnd()) throw Failure{QStringLiteral("Unknown variable $%1").arg(variable)};
  return *found;
}

const EntityDescription& PredicateSqlCompiler::entity(const QString& name) const {
  const EntityDescription* description = model_.entity(name);
  if (!description) throw Failure{QStringLiteral("The model has no entity \"%1\"").arg(name)};
  return *description;
}

// Each call raises the counter, so the aliases made during one compile differ, as nested
// subqueries over the same table need.
QString PredicateSqlCompiler::newAlias() {
  return self_.alias + u'_' + QString::number(++aliasCount_);
}

// Quotes an SQL identifier by doubling each embedded double quote, so a"b becomes "a""b".
QString PredicateSqlCompiler::quoted(const QString& identifier) {
  QString text = identifier;
  return u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

bool PredicateSqlCompiler::compatible(const Operand& left, const Operand& right) {
  return compatible(left, right.kind, right.entity);
}

// The kinds must match, and object references must also name the same entity.
bool PredicateSqlCompiler::compatible(const Operand& left, Kind kind, const QString& entity) {
  return left.kind == kind && (kind != Kind::Object || left.entity == entity);
}

QVariant PredicateSqlCompiler::boundConstant(const QVariant& value, int textOptions) {
  return textOptions == 0 ? boundValue(value) : QVariant(foldText(value.toString(), textOptions));
}

// Bool, LongLong and Double are all numbers. Any other type, including other integer widths,
// fails.
PredicateSqlCompiler::Kind PredicateSqlCompiler::kindOfValue(const QVariant& value) {
  if (!value.isValid()) return Kind::Nil;
  if (value.typeId() == qMetaTypeId<ObjectReference>()) return Kind::Object;
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
      return Kind::Number;
    case QMetaType::QString:
      return Kind::Text;
    case QMetaType::QDateTime:
      return Kind::Date;
    case QMetaType::QByteArray:
      return Kind::Bytes;
    default:
      throw Failure{
          QStringLiteral("A value of type %1 cannot be compared").arg(QLatin1String(value.typeName()))};
  }
}

// Converts a value to the form it is bound in: an object reference becomes its row id, a bool
// becomes 0 or 1, and a date becomes milliseconds since the epoch.
QVariant PredicateSqlCompiler::boundValue(const QVariant& value) {
  if (value.typeId() == qMetaTypeId<ObjectReference>()) return value.value<ObjectReference>().rowID;
  switch (value.typeId()) {
    case QMetaType::Bool:
      return qint64(value.toBool() ? 1 : 0);
    case QMetaType::QDateTime:
      return value.toDateTime().toMSecsSinceEpoch();
    default:
      return value;
  }
}

}  // namespace tidewell
