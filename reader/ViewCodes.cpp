/*
 * Resolves article view codes to the forms the pane acts on, and picks the code for an article.
 * choose() takes the feed's own primary code when it is set. Otherwise it takes the user's
 * default, which the article's type, or a full-content check on reader codes, can bring down to 1.
 * effectiveViewCode orders the article's engine, the feed's primary code and the preference in the
 * same way.
 */
#include "reader/ViewCodes.h"

#include <QUrl>

namespace tidewell {

qint64 ViewCodes::normalized(qint64 code) {
  switch (code) {
    case 1:
    case 10:
    case 11:
    case 20:
    case 21:
    case 300:
    case 301:
    case 310:
    case 311:
      return code;
    case 302:
      return 300;
    case 303:
      return 301;
    case 312:
    case 320:
      return 310;
    case 313:
      return 311;
    default:
      // Any unlisted code falls to a catch-all: for example 0, 5 and 99 give 21, while 305 and 999
      // give 300.
      return code < 300 ? 21 : 300;
  }
}

bool ViewCodes::usesJavaScript(qint64 code) {
  return code == 310 || code == 311 || code == 312 || code == 313 || code == 320;
}

bool ViewCodes::usesPrivateStore(qint64 code) {
  return code == 301 || code == 303 || code == 311 || code == 313;
}

ViewCodes::Choice ViewCodes::choose(const ArticleSnapshot& article, const ReadingPreferences& preferences,
                                    const QStringList& siteRuleDomains, const QStringList& fullArticleHosts) {
  Choice choice;
  const qint64 primary = article.feedPrimary.value_or(0);
  if (primary != 0) {
    choice.code = primary;
    return choice;
  }
  // A primaryView of 0 means no choice was made, and it reads as 1, the feed's text.
  const qint64 defaultCode = preferences.primaryView == 0 ? 1 : preferences.primaryView;
  static const QList<qint64> feedTextTypes = {4, 5, 6, 8, 10, 11, 12, 14, 15, 16};
  qint64 code = defaultCode;
  if (article.type && feedTextTypes.contains(*article.type)) {
    code = 1;
  } else if (code >= 10 && code <= 21 && preferences.skipFullArticles && article.link) {
    const QUrl url(*article.link);
    const QString host = url.host();
    if (url.isValid() && !host.isEmpty() && !siteRuleDomains.contains(host)) {
      if (fullArticleHosts.contains(host))
        code = 1;
      else if (article.content && article.content->size() >= 3501)
        code = 1;
    }
  }
  choice.code = code;
  // overruled stays false when the code kept the default, and also whenever article.reader is set.
  choice.overruled = code != defaultCode && !article.reader;
  return choice;
}

qint64 ViewCodes::effectiveViewCode(const ArticleSnapshot& article, const ReadingPreferences& preferences) {
  if (article.engine.value_or(0) != 0) return *article.engine;
  if (article.feedPrimary.value_or(0) != 0) return *article.feedPrimary;
  // A readerEngine of 0 or below gives 10; any value from 1 up gives 20.
  return preferences.readerEngine < 1 ? 10 : 20;
}

}  // namespace tidewell
