#pragma once

#include "refresh/SyncOperation.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tidewell {

// Applies the read and starred state another machine gave an article, unless the
// article was changed here later, and marks it in step with iCloud. Built by
// MutationManager::updateItem for a silent push.
class MutationUpdateItemOperation : public SyncOperation {
 public:
  // `itemGuid` and `channelGuid` are the record's name and zone: for the shared zone
  // "Item Zone" the name is the article's identifier.
  MutationUpdateItemOperation(QString itemGuid, QString channelGuid, QDateTime modified,
                              std::optional<QDateTime> read, std::optional<QDateTime> starred);
  ~MutationUpdateItemOperation() override;

  void start() override;

  const QString& itemGuid() const { return itemGuid_; }
  const QString& channelGuid() const { return channelGuid_; }
  const QDateTime& modified() const { return modified_; }
  const std::optional<QDateTime>& read() const { return read_; }
  const std::optional<QDateTime>& starred() const { return starred_; }

 private:
  void apply();

  const QString itemGuid_;
  const QString channelGuid_;
  const QDateTime modified_;
  const std::optional<QDateTime> read_;
  const std::optional<QDateTime> starred_;
};

}  // namespace tidewell
