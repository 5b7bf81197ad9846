#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

namespace tidewell {

// Applies a folder another machine changed or deleted (from a silent push) and
// marks it in step with iCloud. A deleted folder that still holds feeds here stays.
class MutationUpdateGroup : public SyncOperation {
 public:
  MutationUpdateGroup(QString guid, QString title, qint64 position, bool deleteFolder = false);
  ~MutationUpdateGroup() override;

  void start() override;

  const QString& guid() const { return guid_; }
  bool deletesFolder() const { return delete_; }

 private:
  void apply();

  const QString guid_;
  const QString title_;
  const qint64 position_;
  const bool delete_;
};

}  // namespace tidewell
