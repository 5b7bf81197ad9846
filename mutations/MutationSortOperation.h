#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>

namespace tidewell {

// Sorts the user folders, or the feeds of one folder, by title (ignoring letter
// case) and numbers them: folders from 1 (the smart-list folder keeps the front),
// feeds from 0. The rows go to iCloud with the next sync.
class MutationSortOperation : public SyncOperation {
 public:
  // No guid: sort the folders.
  explicit MutationSortOperation(std::optional<QString> guid = std::nullopt);
  ~MutationSortOperation() override;

  void start() override;

 private:
  void apply();

  const std::optional<QString> guid_;
};

}  // namespace tidewell
