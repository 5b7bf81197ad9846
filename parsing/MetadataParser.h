#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "parsing/FeedFormat.h"
#include "parsing/FeedlyResult.h"
#include "parsing/PageMetadata.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlResponse.h"

namespace tidewell {

// Looks through web pages for what the user may want from them: the feeds a
// page announces or links to, a Mastodon profile, the feed behind a podcast
// directory link, and an article's preview picture and description. Pages are
// scanned as text; nothing is kept between calls.
class MetadataParser {
 public:
  using Candidates = std::vector<std::shared_ptr<const FeedlyResult>>;
  using PodcastLookupHandler = std::function<void(std::shared_ptr<const FeedlyResult>)>;
  using PageMetadataHandler = std::function<void(const PageMetadata&)>;

  // Larger pages are refused unread.
  static constexpr qsizetype kMaximumPageBytes = 5 * 1024 * 1024;
  // The podcast directory whose "/lookup?id=" answers with the podcast's feed.
  static constexpr char kPodcastDirectory[] = "https://itunes.apple.com";
  static constexpr double kPageTimeoutSeconds = 20;

  MetadataParser() = delete;

  // The feeds the page announces (else the feed-like addresses it links to) and
  // a linked profile on one of the known Mastodon servers. Nothing when the
  // page offers none, is not UTF-8 or is over the size cap; never an empty
  // list. `authentication` says that the caller holds a credential for the page.
  static std::optional<Candidates> discoverFeeds(const QByteArray& page, const QString& pageAddress,
                                                 bool authentication);
  static std::optional<Candidates> discoverFeeds(const QByteArray& page, const QString& pageAddress,
                                                 bool authentication,
                                                 const QStringList& knownMastodonServers);

  // The candidates with the format each announces itself in, in the same order:
  // rss or atom for a link tag of that type; unidentified where the page does not
  // say (JSON Feed, Mastodon, an address found by its look).
  struct Discovery {
    Candidates candidates;
    std::vector<FeedFormat> formats;
  };
  static std::optional<Discovery> discoverFeedsWithFormats(const QByteArray& page, const QString& pageAddress,
                                                           bool authentication,
                                                           const QStringList& knownMastodonServers);

  // Asks the podcast directory for the feed of a directory link ("…/id123456789").
  // The handler runs exactly once: at once on the caller's thread when the link
  // has no usable identifier, else on the network thread; null when nothing
  // usable came back.
  static void lookupPodcast(const QString& link, PodcastLookupHandler handler,
                            const QUrl& directory = QUrl(QString::fromLatin1(kPodcastDirectory)));
  static std::shared_ptr<const FeedlyResult> handlePodcastLookupReply(const UrlResponse& response,
                                                                      const QByteArray& body);

  // Loads the article's page for the article view. A media address is not
  // loaded, and the handler is then not called; otherwise it runs once, on a
  // worker thread.
  static void fetchArticleMetadata(const QString& address, bool picture, bool description,
                                   PageMetadataHandler handler);
  // Loads the article's page for the article list. For a media address the
  // handler runs at once, with no picture and no description.
  static void fetchItemMetadata(const QString& address, bool picture, bool description,
                                PageMetadataHandler handler);

  // The preview picture and description of a downloaded page. Both are absent
  // when the transfer failed, the status is not 200, or the page is not
  // UTF-8 or over the size cap.
  static PageMetadata parsePageMetadata(const QByteArray& body, const UrlResponse& response,
                                        const std::optional<NetError>& error, bool picture, bool description,
                                        const QString& pageAddress);

  // The description a structured-data object gives, replacing `description`
  // whatever its length; does nothing when descriptions were not asked for.
  static void jsonLDDescription(bool description, const QJsonObject& object, QString& current);
};

}  // namespace tidewell
