#pragma once

#include "platform/runtime/Error.h"
#include "refresh/IconLink.h"
#include "refresh/IconRequests.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

class Channel;
class SyncManager;
class UrlSession;

// Finds pictures for feeds: the icon address stored with the feed, the favicon
// files of its site, the icons its page declares and last a public favicon
// service. Every picture is downloaded by the program itself (http and https
// only, at most IconRequests::kMaximumPictureBytes) and read as an image; no
// address from a feed, a page or a peer is ever put into a page or a web view.
//
// Lookups for many feeds may run at once: all their requests share one limit of
// kMaximumRequestsInFlight, and the judging of answers runs on the shared pool,
// never on the GUI thread.
class IconManager {
 public:
  // Picture bytes, or an error, or neither.
  using IconCompletion = std::function<void(const std::optional<QByteArray>& bytes, const std::optional<Error>& error)>;
  // The favicon file's bytes and address, or an error, or none of them.
  using FaviconCompletion = std::function<void(const std::optional<QByteArray>& bytes,
                                               const std::optional<QString>& address, const std::optional<Error>& error)>;
  using IconLinksCompletion = std::function<void(const std::vector<IconLink>& links, const std::optional<Error>& error)>;
  using CandidatesCompletion = std::function<void(const QStringList& addresses)>;
  using VectorCompletion = std::function<void(const std::optional<QByteArray>& bytes)>;

  // Calls of retrieveIcon per feed object before it answers nothing at once.
  static constexpr int kMaximumRetrievals = 3;
  static constexpr int kMaximumRequestsInFlight = 6;
  // A favicon of this size or smaller is passed over while larger icons are sought.
  static constexpr int kSmallestLargeFaviconSide = 30;
  // A stored icon may be this many times as wide as it is high.
  static constexpr double kStoredIconWidestRatio = 1.2;
  // The size of the favicon service's stand-in picture for a site without icon.
  static constexpr qint64 kServicePlaceholderBytes = 492;
  // The user-defaults key of the favicon service's host, and its value when unset.
  static inline const QString kServiceHostKey = QStringLiteral("faviconServiceHost");
  static inline const QString kDefaultServiceHost = QStringLiteral("www.google.com");
  // A website on this content-delivery network is the network's, not the feed's site.
  static inline const QString kContentDeliverySuffix = QStringLiteral(".cloudfront.net");

  static IconManager& shared();

  // Requests go through `session`; a found address is stored by an update queued
  // on the service queue of `syncManager`.
  IconManager(UrlSession& session, SyncManager& syncManager);
  IconManager(const IconManager&) = delete;
  IconManager& operator=(const IconManager&) = delete;

  // The icon of `feed`, for a view without a cached picture; call on the thread
  // of the feed's context (the main thread). The completion runs once: at once
  // on the caller's thread after the attempts are used up, else on a pool thread.
  // An icon found at an address other than the stored one is written into the
  // feed's `icon`, so the next lookup starts there.
  void retrieveIcon(Channel& feed, IconCompletion completion);

  // Where a feed's site is probed: its website, else scheme and host of its
  // address without a leading "feeds." or "rss.".
  static std::optional<QString> siteAddress(const std::optional<QString>& website,
                                            const std::optional<QString>& feedAddress);

  // The picture addresses the icon chooser offers, best first; lets
  // retrieveIcon() try the feed again. The completion runs once.
  void iconCandidates(Channel& feed, CandidatesCompletion completion);

  // The icons `pageAddress` declares, best first; a page without any that is
  // not its site's root page leads to the root page.
  void fetchIconLinks(const QString& pageAddress, IconLinksCompletion completion);
  void parseIconLinks(const QString& page, const QUrl& base, const QString& pageAddress,
                      IconLinksCompletion completion);
  static QString absoluteIconPath(const QString& reference, const QUrl& base);

  // "favicon.ico", then "favicon.png" at `site`, then both at its root. With
  // `sizeCheck` a file must be larger than kSmallestLargeFaviconSide both ways,
  // and a smaller one ends the probe.
  void retrieveFavicon(const QString& site, bool sizeCheck, FaviconCompletion completion);
  // The favicon service's answer for `domain`; judging it is the caller's.
  void retrieveServiceIcon(const QString& domain, IconCompletion completion);
  // Downloads the vector icon at `address` and draws it into a 100 × 100
  // picture; nothing when it cannot be fetched, carries scripts or outside
  // references, or does not render. The completion runs once, on a pool thread.
  void renderVectorIcon(const QString& address, VectorCompletion completion);

  // The favicon service's address prefix, to which an escaped site is appended.
  const QString& googleLink() const { return googleLink_; }
  QString serviceAddress(const QString& site) const;

  int requestsInFlight() const { return requests_.inFlight(); }

 private:
  struct Retrieval;
  using RetrievalPointer = std::shared_ptr<const Retrieval>;

  void probeStoredIcon(const RetrievalPointer& retrieval);
  void afterStoredIcon(const RetrievalPointer& retrieval, const std::optional<QByteArray>& bytes);
  void probeSite(const RetrievalPointer& retrieval);
  void probePageIcons(const RetrievalPointer& retrieval, const QString& site);
  void probeAnyFavicon(const RetrievalPointer& retrieval, const QString& site);
  void probeService(const RetrievalPointer& retrieval, const QString& site);
  void storeFoundAddress(const RetrievalPointer& retrieval, const std::optional<QString>& address);

  void retrieveFaviconFile(const QUrl& site, const QString& fileName, bool sizeCheck, std::function<void()> otherwise,
                           FaviconCompletion completion);
  void retrieveRootFavicon(const QUrl& site, const QString& siteText, FaviconCompletion completion);

  IconRequests requests_;
  SyncManager& syncManager_;
  const QString googleLink_;
};

}  // namespace tidewell
