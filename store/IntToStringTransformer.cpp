/*
 * Converts integer-valued QVariants to decimal text, keeping signed and unsigned kinds apart so
 * that each kind prints its full range exactly.
 */
#include "store/IntToStringTransformer.h"

#include <cmath>

namespace tidewell {

std::optional<QString> IntToStringTransformer::transformedValue(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
      // Signed kinds widen to qint64 and unsigned ones to quint64, so a ULongLong
      // 18446744073709551615 prints in full rather than as -1.
      return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      // Floating values count only when finite and whole: 3.0 gives "3", while 3.5, infinity and
      // NaN give none. Format 'f' with 0 decimals avoids exponent form, so 1e20 prints as
      // 100000000000000000000.
      if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
      return QString::number(number, 'f', 0);
    }
    default:
      // Booleans, strings and other types give none, even when their content looks numeric.
      return std::nullopt;
  }
}

}  // namespace tidewell
