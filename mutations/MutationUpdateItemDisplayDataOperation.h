#pragma once

#include "platform/objectstore/ObjectID.h"
#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>

namespace tidewell {

// Keeps the poster picture and the plain summary the article list or the picture
// timeline worked out for a row, so they are not worked out again, and fills a
// missing or shorter article text from the summary.
class MutationUpdateItemDisplayDataOperation : public SyncOperation {
 public:
  MutationUpdateItemDisplayDataOperation(ObjectID id, std::optional<QString> poster, std::optional<QString> summary,
                                         bool persistData = true);
  ~MutationUpdateItemDisplayDataOperation() override;

  void start() override;

 private:
  void apply();

  const ObjectID id_;
  const std::optional<QString> poster_;
  const std::optional<QString> summary_;
  const bool persistData_;
};

}  // namespace tidewell
