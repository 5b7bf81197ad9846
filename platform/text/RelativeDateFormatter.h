#pragma once

#include <QDateTime>
#include <QString>

namespace tidewell {

// Words a date relative to a reference moment in the user's locale ("2 days
// ago", "in 3 weeks"), in the largest calendar unit in which they differ.
// Thread-safe.
class RelativeDateFormatter {
 public:
  // Empty when no wording could be made.
  static QString localizedString(const QDateTime& date, const QDateTime& relativeTo);
};

}  // namespace tidewell
