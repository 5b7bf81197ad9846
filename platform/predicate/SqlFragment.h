#pragma once

#include <QString>
#include <QVariant>

namespace tidewell {

// An SQL expression with "?" placeholders and the values that fill them, in order.
// Bindings hold only qint64, double, QString or QByteArray, never null: absent values
// are tested with IS NULL. A fragment that could not be built has an empty sql, no
// bindings and an errorText naming the cause (an unknown key, an unknown entity, a
// construct SQL cannot express).
struct SqlFragment {
  QString sql;
  QVariantList bindings;
  QString errorText;

  bool isValid() const { return errorText.isEmpty(); }

  static SqlFragment failure(const QString& errorText) { return SqlFragment{{}, {}, errorText}; }
};

}  // namespace tidewell
