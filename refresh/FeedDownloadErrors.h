#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace tidewell {

// What went wrong at each feed's last download, in words for the user, so that the
// sidebar can mark a feed that has stopped bringing articles. Kept in memory: the
// store's schema stays the one snapshots and other devices know, and every refresh
// finds the state again.
//
// Safe to use from any thread.
class FeedDownloadErrors {
 public:
  static FeedDownloadErrors& shared();
  // What a feed whose server kept the download waiting past the refresh's patience is marked with.
  static QString notAnsweredInTime() { return QStringLiteral("The feed did not answer in time."); }

  // None when the feed's last download went well or it has not run yet.
  std::optional<QString> error(const ObjectID& feed) const;
  void setError(const ObjectID& feed, const QString& text);
  void clear(const ObjectID& feed);

 private:
  mutable std::mutex mutex_;
  QHash<ObjectID, QString> errors_;
};

}  // namespace tidewell
