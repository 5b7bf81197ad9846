#pragma once

#include "platform/predicate/Predicate.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace tidewell {

// The value transformer of Channel.predicate: a smart list's article predicate kept
// as the bytes of its format text (UTF-8), which parses back to an equal predicate.
// Stateless.
class PredicateTransformer {
 public:
  static QString name() { return QStringLiteral("PredicateTransformer"); }
  static bool allowsReverseTransformation() { return true; }

  // None for a null or unparsed predicate.
  static std::optional<QByteArray> transformedValue(const Predicate& predicate);
  // None unless the value is bytes holding a format text that parses.
  static std::optional<Predicate> reverseTransformedValue(const QVariant& value);
};

}  // namespace tidewell
