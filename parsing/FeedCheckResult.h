#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "parsing/FeedFormat.h"

namespace tidewell {

// What the head of a document says: its format, when it was last updated, and
// how to describe it in the add-feed sheet. `link` is never filled.
struct FeedCheckResult {
  FeedFormat feedFormat = FeedFormat::unidentified;
  std::optional<QDateTime> updatedDate;
  std::optional<QString> link;
  std::optional<QString> title;
  std::optional<QString> description;
  std::optional<QString> icon;
};

}  // namespace tidewell
