#pragma once

#include <QString>
#include <QVariant>

namespace tidewell {

// The article list's day heading ("Today", "Yesterday", a weekday or a date) of a
// stored date, as Item::relativeDate gives it, for grouping long lists without
// making their articles. Rows come in date order, so each local day is worked out
// once and later dates of the same day only compare two numbers. One namer serves
// one fetch: "Today" stays what it was when the namer was made.
class DaySectionNamer {
 public:
  QString operator()(const QVariant& storedDate);

  // The key path whose stored value names a row's day: "created" or "date", as
  // the list is sorted.
  static QString dateKeyPath();

 private:
  qint64 dayStart_ = 1;
  qint64 dayEnd_ = 0;
  QString name_;
  QString undated_;
};

}  // namespace tidewell
