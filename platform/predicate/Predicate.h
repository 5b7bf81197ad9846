#pragma once

#include "platform/objectstore/EntityDescription.h"
#include "platform/objectstore/KeyValueObject.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/predicate/SqlFragment.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace tidewell {

struct PredicateNode;

// A filter over store objects, parsed from a predicate format text or composed in code.
// One immutable tree, shared between copies, that both compiles to SQL and evaluates in
// memory with the same meaning:
// - an absent value equals only nil ("system != 1" admits a row without system);
//   ordered and text comparisons with an absent value are false;
// - numbers compare numerically across integers, doubles and Booleans; dates as instants;
//   objects by entity and row; values of different kinds are never equal;
// - [c] and [d] fold case and diacritics with ICU, in SQL and in memory alike.
//
// A text that does not parse gives an invalid predicate whose errorText() says why;
// it evaluates to false and compiles to an SQL error.
class Predicate {
 public:
  // A null predicate: no filter was given. It is not valid; fetches treat it as absent.
  Predicate() = default;

  // Arguments fill %@ (text, number, Boolean, QDateTime, KeyValueObject* or
  // ObjectReference, a list of these, or an invalid QVariant for nil), %K (a key path
  // text) and %d, %i, %f (numbers), in order. Too few or too many arguments is an error.
  static Predicate fromFormat(const QString& format, const QVariantList& arguments = {});
  static Predicate truePredicate();
  static Predicate falsePredicate();
  static Predicate andPredicate(const QList<Predicate>& predicates);
  static Predicate orPredicate(const QList<Predicate>& predicates);
  static Predicate notPredicate(const Predicate& predicate);

  bool isNull() const { return !node_ && errorText_.isEmpty(); }
  bool isValid() const { return node_ != nullptr; }
  QString errorText() const { return errorText_; }

  // The canonical format text; it parses back to an equal predicate. Arguments appear as
  // literals: texts quoted, dates as CAST(seconds since 2001-01-01, "NSDate"), objects as
  // CAST("Entity/p<row>", "Object").
  QString format() const;

  bool evaluate(const KeyValueObject* object) const;

  // A boolean SQL expression over the row `tableAlias` of the entity's table. Keys are
  // checked against the model; an unknown key gives an invalid fragment.
  SqlFragment toSql(const ManagedObjectModel& model, const QString& entityName,
                    const QString& tableAlias) const;

  friend bool operator==(const Predicate& left, const Predicate& right);
  friend bool operator!=(const Predicate& left, const Predicate& right) { return !(left == right); }

 private:
  friend class PredicateParser;
  static Predicate fromNode(std::shared_ptr<const PredicateNode> node);
  static Predicate invalid(const QString& errorText);
  static Predicate compound(int kind, const QList<Predicate>& predicates);

  std::shared_ptr<const PredicateNode> node_;
  QString errorText_;
};

// The value of a key path in memory, as sort descriptors and section keys read it:
// attributes (also computed ones the object answers) in their natural type, to-one
// relationships as KeyValueObject*, to-many ones as a QVariantList of KeyValueObject*,
// "@count" after a to-many relationship as qint64; invalid when absent.
QVariant valueForKeyPath(const KeyValueObject* object, const QString& keyPath);

// The SQL value expression of a key path over the row `tableAlias` (attributes and
// relationships through to-one relationships, "@count" after a to-many one).
SqlFragment keyPathSql(const ManagedObjectModel& model, const QString& entityName, const QString& tableAlias,
                       const QString& keyPath);

}  // namespace tidewell
