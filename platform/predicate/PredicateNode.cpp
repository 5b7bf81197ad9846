/*
 * Gives predicate trees structural equality and turns them back into format text.
 * predicateNodesEqual recurses through children and compares comparison operands with
 * expressionsEqual. That function uses predicateConstantsEqual for constants and
 * predicateNodesEqual again for subqueries. formatPredicateNode builds the text from
 * formatComparison, formatExpression and formatConstant. Along the way it escapes keys that
 * collide with reserved words and writes constants in forms the parser reads back, such as CAST
 * for dates, bytes and object references.
 */
#include "platform/predicate/PredicateNode.h"

#include "platform/predicate/ObjectReference.h"

#include <QDateTime>
#include <QLocale>

namespace tidewell {
namespace {

bool expressionsEqual(const PredicateExpression& left, const PredicateExpression& right) {
  // The kind decides which fields take part; fields a kind does not use, such as the keys of a
  // Constant, are ignored.
  if (left.kind != right.kind) return false;
  switch (left.kind) {
    case PredicateExpression::Kind::Constant:
      return predicateConstantsEqual(left.constant, right.constant);
    case PredicateExpression::Kind::KeyPath:
      return left.variable == right.variable && left.keys == right.keys;
    case PredicateExpression::Kind::Subquery:
      return left.variable == right.variable && left.keys == right.keys &&
             left.subqueryVariable == right.subqueryVariable &&
             predicateNodesEqual(*left.subquery, *right.subquery);
  }
  return false;
}

// Puts a backslash before each quote and backslash, and writes newline, tab and carriage return as
// \n, \t and \r, the escapes readString turns back; for the text a"b the result is "a\"b".
QString quotedText(const QString& text) {
  QString quoted = QStringLiteral("\"");
  for (QChar character : text) {
    if (character == u'"' || character == u'\\') quoted += u'\\';
    if (character == u'\n')
      quoted += QStringLiteral("\\n");
    else if (character == u'\t')
      quoted += QStringLiteral("\\t");
    else if (character == u'\r')
      quoted += QStringLiteral("\\r");
    else
      quoted += character;
  }
  return quoted + u'"';
}

// Seconds with exactly three decimals, so a date prints back to the same millisecond.
QString referenceSeconds(const QDateTime& date) {
  // The sign is written separately and the magnitude split, so the fraction never turns negative.
  // For example, 1500 ms after the reference instant prints 1.500, and 1500 ms before prints
  // -1.500.
  const qint64 milliseconds = date.toMSecsSinceEpoch() - kReferenceDateMilliseconds;
  const quint64 magnitude = quint64(milliseconds < 0 ? -milliseconds : milliseconds);
  return QStringLiteral("%1%2.%3")
      .arg(milliseconds < 0 ? QStringLiteral("-") : QString())
      .arg(magnitude / 1000)
      .arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
}

QString formatConstant(const QVariant& value) {
  if (!value.isValid()) return QStringLiteral("nil");
  // An object is written as its entity name and row joined by "/p", the form parseCast splits at
  // the last "/p".
  if (value.typeId() == qMetaTypeId<ObjectReference>()) {
    const auto object = value.value<ObjectReference>();
    return QStringLiteral("CAST(%1, \"Object\")")
        .arg(quotedText(QStringLiteral("%1/p%2").arg(object.entityName).arg(object.rowID)));
  }
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::LongLong:
      return QString::number(value.toLongLong());
    case QMetaType::Double: {
      QString number = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
      // A whole double gets ".0" so it reads back as a double rather than qint64: 3.0 prints as 3
      // and becomes 3.0. A text such as 1e+20 already has an exponent, which readNumber treats as
      // fractional, so it is left as it is.
      if (!number.contains(u'.') && !number.contains(u'e')) number += QStringLiteral(".0");
      return number;
    }
    case QMetaType::QString:
      return quotedText(value.toString());
    case QMetaType::QDateTime:
      return QStringLiteral("CAST(%1, \"NSDate\")").arg(referenceSeconds(value.toDateTime()));
    case QMetaType::QByteArray:
      // The bytes travel as a quoted base64 text, which parseCast decodes and rejects if
      // malformed.
      return QStringLiteral("CAST(%1, \"NSData\")")
          .arg(quotedText(QString::fromLatin1(value.toByteArray().toBase64())));
    case QMetaType::QVariantList: {
      QStringList elements;
      for (const QVariant& element : value.toList()) elements.append(formatConstant(element));
      // Elements are formatted one by one and joined inside braces, the form parseList reads, with
      // nested lists written the same way.
      return u'{' + elements.join(QStringLiteral(", ")) + u'}';
    }
    default:
      return QStringLiteral("nil");
  }
}

// The "#" prefix makes the tokenizer mark the word escaped, and isKeyword never matches an escaped
// word.
QString formatKey(const QString& key) {
  return isReservedPredicateWord(key) ? u'#' + key : key;
}

QString formatKeyPath(const QString& variable, const QStringList& keys) {
  QStringList parts;
  // A variable path starts with $name. A path with neither variable nor keys is written SELF,
  // which the parser reads back as a key path with no keys.
  if (!variable.isEmpty())
    parts.append(u'$' + variable);
  else if (keys.isEmpty())
    parts.append(QStringLiteral("SELF"));
  for (const QString& key : keys) parts.append(formatKey(key));
  return parts.join(u'.');
}

QString formatExpression(const PredicateExpression& expression) {
  switch (expression.kind) {
    case PredicateExpression::Kind::Constant:
      return formatConstant(expression.constant);
    case PredicateExpression::Kind::KeyPath:
      return formatKeyPath(expression.variable, expression.keys);
    case PredicateExpression::Kind::Subquery:
      // The .@count suffix is always written because parseSubquery requires it.
      return QStringLiteral("SUBQUERY(%1, $%2, %3).@count")
          .arg(formatKeyPath(expression.variable, expression.keys), expression.subqueryVariable,
               formatPredicateNode(*expression.subquery));
  }
  return {};
}

QString operatorText(ComparisonOperator comparison) {
  switch (comparison) {
    case ComparisonOperator::Equal:
      return QStringLiteral("==");
    case ComparisonOperator::NotEqual:
      return QStringLiteral("!=");
    case ComparisonOperator::Less:
      return QStringLiteral("<");
    case ComparisonOperator::LessOrEqual:
      return QStringLiteral("<=");
    case ComparisonOperator::Greater:
      return QStringLiteral(">");
    case ComparisonOperator::GreaterOrEqual:
      return QStringLiteral(">=");
    case ComparisonOperator::BeginsWith:
      return QStringLiteral("BEGINSWITH");
    case ComparisonOperator::EndsWith:
      return QStringLiteral("ENDSWITH");
    case ComparisonOperator::Contains:
      return QStringLiteral("CONTAINS");
    case ComparisonOperator::Like:
      return QStringLiteral("LIKE");
    case ComparisonOperator::In:
      return QStringLiteral("IN");
  }
  return {};
}

QString modifierText(ComparisonModifier modifier) {
  switch (modifier) {
    case ComparisonModifier::Direct:
      return {};
    case ComparisonModifier::Any:
      return QStringLiteral("ANY ");
    case ComparisonModifier::All:
      return QStringLiteral("ALL ");
    case ComparisonModifier::None:
      return QStringLiteral("NONE ");
  }
  return {};
}

QString formatComparison(const PredicateNode& node) {
  QString options;
  // Option letters are written in a fixed order, c then d, so equal option sets print alike.
  if (node.options & CaseInsensitive) options += u'c';
  if (node.options & DiacriticInsensitive) options += u'd';
  if (!options.isEmpty()) options = u'[' + options + u']';
  // The modifier comes first, as in "ANY tags.name ==[c] \"x\"", matching parseComparison's order.
  return modifierText(node.modifier) + formatExpression(node.left) + u' ' + operatorText(node.comparison) +
         options + u' ' + formatExpression(node.right);
}

bool isCompound(const PredicateNode& node) {
  return node.kind == PredicateNode::Kind::And || node.kind == PredicateNode::Kind::Or;
}

}  // namespace

// Strict equality for constants, stricter than valuesEqual: types must match, so qint64 1 and
// double 1.0 are different constants. Dates compare by milliseconds regardless of zone, and lists
// compare element by element.
bool predicateConstantsEqual(const QVariant& left, const QVariant& right) {
  if (left.isValid() != right.isValid()) return false;
  if (!left.isValid()) return true;
  if (left.typeId() != right.typeId()) return false;
  if (left.typeId() == qMetaTypeId<ObjectReference>())
    return left.value<ObjectReference>() == right.value<ObjectReference>();
  if (left.typeId() == QMetaType::QDateTime)
    return left.toDateTime().toMSecsSinceEpoch() == right.toDateTime().toMSecsSinceEpoch();
  if (left.typeId() == QMetaType::QVariantList) {
    const QVariantList leftList = left.toList();
    const QVariantList rightList = right.toList();
    return std::equal(leftList.begin(), leftList.end(), rightList.begin(), rightList.end(),
                      predicateConstantsEqual);
  }
  return left == right;
}

bool predicateNodesEqual(const PredicateNode& left, const PredicateNode& right) {
  if (left.kind != right.kind) return false;
  if (left.kind == PredicateNode::Kind::Comparison)
    return left.comparison == right.comparison && left.modifier == right.modifier &&
           left.options == right.options && expressionsEqual(left.left, right.left) &&
           expressionsEqual(left.right, right.right);
  // Nodes that are not comparisons compare their children in order, and the two-range std::equal
  // also requires equal counts; True and False have no children, so equal kinds suffice.
  return std::equal(left.children.begin(), left.children.end(), right.children.begin(), right.children.end(),
                    [](const PredicateNodePointer& a, const PredicateNodePointer& b) {
                      return predicateNodesEqual(*a, *b);
                    });
}

QString formatPredicateNode(const PredicateNode& node) {
  switch (node.kind) {
    case PredicateNode::Kind::True:
      return QStringLiteral("TRUEPREDICATE");
    case PredicateNode::Kind::False:
      return QStringLiteral("FALSEPREDICATE");
    case PredicateNode::Kind::Comparison:
      return formatComparison(node);
    case PredicateNode::Kind::Not:
      // Not always parenthesises its operand, so NOT (a AND b) keeps its scope.
      return QStringLiteral("NOT (%1)").arg(formatPredicateNode(*node.children.front()));
    case PredicateNode::Kind::And:
    case PredicateNode::Kind::Or:
      break;
  }
  // Nested compounds keep their parentheses, so the text reads back to the same tree.
  QStringList parts;
  for (const PredicateNodePointer& child : node.children) {
    const QString text = formatPredicateNode(*child);
    // Only And and Or children get parentheses, since the parser binds comparisons and NOT
    // tighter; a AND (b OR c) prints as `a AND (b OR c)`.
    parts.append(isCompound(*child) ? u'(' + text + u')' : text);
  }
  return parts.join(node.kind == PredicateNode::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
}

bool isReservedPredicateWord(const QString& word) {
  static const QStringList reserved = {QStringLiteral("AND"),           QStringLiteral("OR"),
                                       QStringLiteral("NOT"),           QStringLiteral("IN"),
                                       QStringLiteral("ANY"),           QStringLiteral("SOME"),
                                       QStringLiteral("ALL"),           QStringLiteral("NONE"),
                                       QStringLiteral("LIKE"),          QStringLiteral("MATCHES"),
                                       QStringLiteral("BEGINSWITH"),    QStringLiteral("ENDSWITH"),
                                       QStringLiteral("CONTAINS"),      QStringLiteral("BETWEEN"),
                                       QStringLiteral("TRUEPREDICATE"), QStringLiteral("FALSEPREDICATE"),
                                       QStringLiteral("YES"),           QStringLiteral("NO"),
                                       QStringLiteral("TRUE"),          QStringLiteral("FALSE"),
                                       QStringLiteral("NIL"),           QStringLiteral("NULL"),
                                       QStringLiteral("SELF"),          QStringLiteral("SUBQUERY"),
                                       QStringLiteral("CAST"),          QStringLiteral("FIRST"),
                                       QStringLiteral("LAST"),          QStringLiteral("SIZE")};
  // Matched without case, like isKeyword, so a key named `and` or `Self` also needs "#".
  return reserved.contains(word, Qt::CaseInsensitive);
}

}  // namespace tidewell
