#pragma once

#include "refresh/SyncOperation.h"

namespace tidewell {

// Recounts the unread and starred counters of every feed and smart list from the
// articles, in the shared background context. Ends every refresh chain's store
// work, and runs once shortly after launch.
class MutationUpdateAllCounts : public SyncOperation {
 public:
  MutationUpdateAllCounts();
  ~MutationUpdateAllCounts() override;

  void start() override;

 private:
  void recount();
};

}  // namespace tidewell
