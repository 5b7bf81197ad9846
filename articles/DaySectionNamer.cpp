/*
 * Names a stored date's day. The last day's millisecond range and name are cached, so consecutive
 * rows of one day skip the local-time conversion.
 */
#include "articles/DaySectionNamer.h"

#include "store/ArticlePresentation.h"
#include "store/ViewState.h"

#include <QDateTime>

namespace tidewell {

QString DaySectionNamer::operator()(const QVariant& storedDate) {
  if (!storedDate.isValid() || storedDate.isNull()) {
    // An article without a date counts as today.
    if (undated_.isNull()) undated_ = StorageCommon::relativeDateText(QDateTime::currentDateTime());
    return undated_;
  }
  const qint64 milliseconds = storedDate.toLongLong();
  // The initial range (start 1, end 0) is empty, so the first dated row always computes its day.
  if (milliseconds >= dayStart_ && milliseconds < dayEnd_) return name_;
  const QDateTime date = QDateTime::fromMSecsSinceEpoch(milliseconds);
  const QDate day = date.toLocalTime().date();
  dayStart_ = day.startOfDay().toMSecsSinceEpoch();
  dayEnd_ = day.addDays(1).startOfDay().toMSecsSinceEpoch();
  name_ = StorageCommon::relativeDateText(date);
  return name_;
}

QString DaySectionNamer::dateKeyPath() {
  // Any sort field other than 0 groups rows by the "created" key path.
  return StorageCommon::sortField() != 0 ? QStringLiteral("created") : QStringLiteral("date");
}

}  // namespace tidewell
