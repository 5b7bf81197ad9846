#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>

namespace tidewell {

// Keeps an article's reader-mode extraction, the poster picture it found and the view
// mode that made it, and marks the article changed for iCloud. Built by
// MutationManager::updateItemReader.
class MutationUpdateItemReaderOperation : public SyncOperation {
 public:
  // No `reader` drops a stored extraction; an empty or absent `poster` keeps the stored one.
  MutationUpdateItemReaderOperation(QString itemGuid, QString channelGuid, std::optional<QString> reader,
                                    std::optional<QString> poster, qint64 engine);
  ~MutationUpdateItemReaderOperation() override;

  void start() override;

 private:
  void apply();

  const QString itemGuid_;
  const QString channelGuid_;
  const std::optional<QString> reader_;
  const std::optional<QString> poster_;
  const qint64 engine_;
};

}  // namespace tidewell
