#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

namespace tidewell {

// Stores whether a folder is collapsed in the sidebar; this stays on this machine.
class MutationUpdateGroupStandard : public SyncOperation {
 public:
  MutationUpdateGroupStandard(QString categoryGuid, bool standard);
  ~MutationUpdateGroupStandard() override;

  void start() override;

 private:
  void apply();

  const QString categoryGuid_;
  const bool standard_;
};

}  // namespace tidewell
