#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace tidewell {

// Turns integers into their decimal text for views that show a number as text.
// Stateless; one way only.
class IntToStringTransformer {
 public:
  static QString name() { return QStringLiteral("IntToStringTransformer"); }
  static bool allowsReverseTransformation() { return false; }

  // The decimal text of a number with an exact integer value (a minus sign for
  // negative values, no grouping); none for anything else.
  static std::optional<QString> transformedValue(const QVariant& value);
};

}  // namespace tidewell
