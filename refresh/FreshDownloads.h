#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <mutex>

namespace tidewell {

// Feeds whose first download was made outside a refresh (an import fetches each new
// feed and merges that reply). Such a download counts as the feed's last refresh: the
// next refresh within the refresh interval leaves the feed out instead of asking its
// server again a few seconds later.
//
// Safe to use from any thread.
class FreshDownloads {
 public:
  static FreshDownloads& shared();

  // Feeds are named by their guid, which stays the same from insertion on.
  void record(const QString& feedGuid, const QDateTime& when);
  // True when the feed was recorded less than `seconds` before `now`. The feed is
  // forgotten either way: only the first refresh after the download is spared.
  bool take(const QString& feedGuid, const QDateTime& now, qint64 seconds);

 private:
  std::mutex mutex_;
  QHash<QString, QDateTime> downloaded_;
};

}  // namespace tidewell
