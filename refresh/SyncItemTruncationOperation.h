#pragma once

#include "platform/objectstore/ObjectID.h"
#include "refresh/SyncOperation.h"

#include <QDateTime>

#include <vector>

namespace tidewell {

class Item;

// Applies the storage periods after every download run: deletes read and unread
// articles older than their periods (starred ones never), takes them out of the search
// index, and lets the articles the downloads held back (sync 3) into the lists.
class SyncItemTruncationOperation : public SyncOperation {
 public:
  SyncItemTruncationOperation();
  ~SyncItemTruncationOperation() override;

  void start() override;

  // The period that switches a deletion off: 99999 days means never.
  static constexpr qint64 kLongestPeriod = 99998;

  // The start of the calendar day `days` days before `now`'s, in `now`'s time zone.
  // On a day whose midnight the clocks skip, the day starts when they resume.
  static QDateTime cutoffDay(qint64 days, const QDateTime& now = QDateTime::currentDateTime());

 private:
  void applyStoragePeriods(qint64 readPeriod, const QDateTime& readCutoff, qint64 unreadPeriod,
                           const QDateTime& unreadCutoff);
  void deleteItems(const std::vector<Item*>& items);
  std::vector<Item*> fetchItems(const QString& format, const QVariantList& arguments);
  void noteFeed(Item* item);

  std::vector<ObjectID> invalidatableObjectIDs_;
  bool changesDetected_ = false;
};

}  // namespace tidewell
