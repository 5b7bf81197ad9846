#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// How long one kind of article record stays in iCloud: the records whose `field` is
// empty (or set) are kept for `period` days.
class CleanRule {
 public:
  enum class CleanType { unread, read, starred };

  // A period of this many days or more keeps its records for ever.
  static constexpr qint64 kNeverPeriod = 99999;

  CleanRule(QString field, bool empty, qint64 period, CleanType type)
      : field_(std::move(field)), empty_(empty), period_(period), type_(type) {}

  const QString& field() const { return field_; }
  bool empty() const { return empty_; }
  qint64 period() const { return period_; }
  CleanType type() const { return type_; }
  bool keepsForever() const { return period_ >= kNeverPeriod; }

  // The read and the unread rule of the storage periods, longest period first (the
  // read rule first when both are equal).
  static std::vector<CleanRule> storageRules();

  // The start of the day `period` days before `now`, local time; none when no such
  // day exists or the period keeps its records for ever.
  std::optional<QDateTime> limit(const QDateTime& now) const;

 private:
  QString field_;
  bool empty_;
  qint64 period_;
  CleanType type_;
};

}  // namespace tidewell
