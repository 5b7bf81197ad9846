#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>

namespace tidewell {

// Renames a folder, refusing empty and taken names, and tells the rename sheet.
// Built by MutationManager::renameGroup.
class MutationUpdateGroupTitle : public SyncOperation {
 public:
  MutationUpdateGroupTitle(std::optional<QString> categoryGuid, std::optional<QString> newTitle);
  ~MutationUpdateGroupTitle() override;

  void start() override;

 private:
  void apply();

  const std::optional<QString> categoryGuid_;
  const std::optional<QString> newTitle_;
};

}  // namespace tidewell
