#pragma once

#include "platform/clouddb/CloudRecordID.h"

#include <memory>
#include <vector>

namespace tidewell {

// Where a query left off when it delivered a page. The results were fixed when the
// query first ran; later pages deliver the remaining records as they are then, and
// leave out those deleted meanwhile.
class CloudQueryCursor {
 public:
  const CloudRecordZoneID& zoneID() const { return state_->zoneID; }
  std::size_t remainingCount() const { return state_->recordIDs.size() - offset_; }

 private:
  friend class CloudQueryOperation;

  struct State {
    CloudRecordZoneID zoneID;
    std::vector<CloudRecordID> recordIDs;
  };

  CloudQueryCursor(std::shared_ptr<const State> state, std::size_t offset)
      : state_(std::move(state)), offset_(offset) {}

  std::shared_ptr<const State> state_;
  std::size_t offset_ = 0;
};

}  // namespace tidewell
