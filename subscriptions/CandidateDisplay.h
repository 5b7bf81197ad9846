#pragma once

#include "parsing/FeedlyResult.h"

#include <QIcon>
#include <QString>

namespace tidewell {

// How a feed candidate shows in the sheets' lists: its title as plain text with
// the word of its kind, and the picture of its kind.
class CandidateDisplay {
 public:
  CandidateDisplay() = delete;

  static QString kindWord(FeedType type);
  static QString title(const FeedlyResult& candidate);
  static QIcon icon(FeedType type);
};

}  // namespace tidewell
