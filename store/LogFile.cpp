/*
 * Builds a log-pane entry whose tick starts on when its creation day, in local time, is today or
 * the day before.
 */
#include "store/LogFile.h"

namespace tidewell {

LogFile::LogFile(const QUrl& url, const QDateTime& created, qint64 size, const QDate& today)
    : name_(url.fileName()), url_(url), created_(created), size_(size) {
  const QDate createdDay = created.toLocalTime().date();
  selected_ = createdDay == today || createdDay == today.addDays(-1);
}

}  // namespace tidewell
