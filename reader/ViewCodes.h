#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "reader/ArticleSnapshot.h"
#include "reader/ReadingPreferences.h"

namespace tidewell {

// The view code of an article: 1 the feed's text; 10, 11, 20, 21 a reader
// text (Mercury or Readability, site rules first for 11 and 21); 300 and up
// the live page (plus 10 with JavaScript, plus 1 with a private data store).
class ViewCodes {
 public:
  struct Choice {
    qint64 code = 1;
    // The code differs from the default because of an article rule.
    bool overruled = false;
  };

  // The code as the pane acts on it: the accepted aliases and the two
  // catch-alls (below 300 reads as 21, from 300 up as 300) resolved.
  static qint64 normalized(qint64 code);
  static Choice choose(const ArticleSnapshot& article, const ReadingPreferences& preferences,
                       const QStringList& siteRuleDomains, const QStringList& fullArticleHosts);
  // The code of a stored or wanted reader text.
  static qint64 effectiveViewCode(const ArticleSnapshot& article, const ReadingPreferences& preferences);

  static bool usesJavaScript(qint64 code);
  static bool usesPrivateStore(qint64 code);
};

}  // namespace tidewell
