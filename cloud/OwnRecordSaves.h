#pragma once

#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudRecordID.h"

#include <QDateTime>
#include <QHash>

#include <mutex>
#include <vector>

namespace tidewell {

// The server's dates of the records this machine saved itself, until a download
// brings back that version or a later one. A download may read a record before
// this machine saves a newer state of it and apply it after that save was marked
// in step (a push's download runs beside the sync's uploads); that copy is older
// than what this machine sent, and taking it would undo the change until the next
// download. Safe from any thread.
class OwnRecordSaves {
 public:
  void note(const std::vector<CloudRecord>& saved) {
    std::lock_guard lock(mutex_);
    for (const CloudRecord& record : saved)
      if (record.modificationDate().isValid()) dates_.insert(record.recordID(), record.modificationDate());
  }

  // Whether this machine saved a later version of the record than this copy. A copy
  // of that version or a later one ends the note.
  bool supersedes(const CloudRecord& record) {
    std::lock_guard lock(mutex_);
    const auto found = dates_.constFind(record.recordID());
    if (found == dates_.cend() || !record.modificationDate().isValid()) return false;
    if (record.modificationDate() < *found) return true;
    dates_.erase(found);
    return false;
  }

 private:
  std::mutex mutex_;
  QHash<CloudRecordID, QDateTime> dates_;
};

}  // namespace tidewell
