#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "reader/ArticleSnapshot.h"
#include "reader/ReadingPreferences.h"

namespace tidewell {

// One article page, ready to be served to the article web view.
struct RenderedPage {
  QString html;
  // The article's address, for its relative links; empty when it has none.
  QUrl baseUrl;
  // The page holds the video service's player for the article's own video.
  bool youtubeActive = false;
  // The lead picture markup chosen, kept so a later reader rendering of the
  // same article shows the same picture.
  QString imageReplacement;
};

// Pours an article into the built page template: its feed text, or a reader
// text made from its web page. Every value is escaped for where it goes and
// every piece of outside HTML passes the sanitiser, so nothing from a feed or
// a page can run script in a page that holds the script bridge.
class ArticlePageBuilder {
 public:
  struct Inputs {
    QString builtTemplate;
    ArticleSnapshot article;
    ReadingPreferences preferences;
    // The lead picture chosen for this article before; empty for none yet.
    QString lastImageReplacement;
    // The article's date as the header shows it.
    QString dateText;
  };

  static RenderedPage feedArticle(const Inputs& inputs);
  static RenderedPage readerArticle(const Inputs& inputs, const QString& content,
                                    const std::optional<QString>& poster, bool fade, const QString& link);
  static QString nothingPage();

  // The pieces, public for their tests.
  static QString cleanFeedHTML(const QString& body, const QUrl& baseUrl);
  static bool needsLeadPicture(const QString& body, bool forFeedArticle);
  static bool isNumericText(const QString& text);
  static bool pictureAlreadyShown(const QString& address, const QString& page,
                                  const std::optional<QString>& feedIcon);
  static QString channelText(const ArticleSnapshot& article);
  static std::optional<QString> language(const ArticleSnapshot& article);
  static bool isRightToLeft(const QString& title);
  // The video service's player for a watch-page link; none for other links.
  static std::optional<QString> youtubePlayer(const QString& link, qint64 articleWidth);
  // The player's address for a video key, or none when the key is no key.
  static std::optional<QString> youtubeEmbedAddress(const QString& videoKey);
  static std::optional<QString> youtubeVideoKey(const QString& link);
  static QString contentSecurityPolicy(const QString& nonce);
  static QString makeNonce();

  static const QString kFeedImageBlock;
  static const QString kFadeStyle;
  static const QString kVideoHost;
};

}  // namespace tidewell
