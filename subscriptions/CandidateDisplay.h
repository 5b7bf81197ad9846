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

  static inline const QString atomWord = QStringLiteral("Atom");

  static QString kindWord(FeedType type);
  // `formatWord` names the feed's format where the kind does not (an Atom feed).
  static QString title(const FeedlyResult& candidate, const QString& formatWord = QString());
  static QIcon icon(FeedType type);
};

}  // namespace tidewell
