#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

namespace tidewell {

// Marks everything of the feeds of one folder read in one pass; see
// MutationUpdateFeedStatusOperation. Built by MutationManager::markAllRead.
class MutationUpdateGroupStatusOperation : public SyncOperation {
 public:
  explicit MutationUpdateGroupStatusOperation(QString categoryGuid);
  ~MutationUpdateGroupStatusOperation() override;

  void start() override;

  const QString& categoryGuid() const { return categoryGuid_; }
  bool autoDeleteNotifications() const { return autoDeleteNotifications_; }

 private:
  void apply();

  const QString categoryGuid_;
  const bool autoDeleteNotifications_;
};

}  // namespace tidewell
