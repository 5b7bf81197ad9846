#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>

namespace tidewell {

// Replaces an article's text with extracted content and drops its stored reader
// extraction; marks the article changed for iCloud.
class MutationUpdateItemContentOperation : public SyncOperation {
 public:
  MutationUpdateItemContentOperation(QString itemGuid, QString channelGuid, QString content,
                                     std::optional<QString> poster);
  ~MutationUpdateItemContentOperation() override;

  void start() override;

 private:
  void apply();

  const QString itemGuid_;
  const QString channelGuid_;
  const QString content_;
  const std::optional<QString> poster_;
};

}  // namespace tidewell
