/*
 * Finds a picture for a feed by trying sources in a fixed order, each step handing on to the next
 * from its network callback. The order is the stored icon (SVG rendered, others fetched and
 * checked), then large favicon files at the site or its root, then the icons the site's page
 * declares, then favicon files of any size, then the icon service. A shared Retrieval carries the
 * completion and the feed fields copied at the start through all steps. When a step finds a
 * picture at an address other than the stored one, that address is written back as the feed's icon
 * through a FeedUpdateServices change on the sync service queue. iconCandidates reuses the favicon
 * and page scans to build the list offered in the icon chooser.
 */
#include "refresh/IconManager.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "platform/text/UrlRules.h"
#include "refresh/FeedUpdateServices.h"
#include "refresh/IconLinkScanner.h"
#include "refresh/IconMediator.h"
#include "refresh/IconPicture.h"
#include "refresh/SyncManager.h"
#include "refresh/SyncOperation.h"
#include "store/Channel.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

#include <QStringDecoder>

namespace tidewell {

namespace {

const QString kFaviconIco = QStringLiteral("favicon.ico");
const QString kFaviconPng = QStringLiteral("favicon.png");
const QString kSvgSuffix = QStringLiteral(".svg");
const QString kTwitterType = QStringLiteral("twitter");
const QString kNormalPicture = QStringLiteral("_normal.jpg");
const QString kFullPicture = QStringLiteral(".jpg");

// An empty text counts as absent, just like a missing one.
bool isPresent(const std::optional<QString>& text) { return text && !text->isEmpty(); }

std::optional<Error> errorOf(const std::optional<NetError>& error) {
  if (!error) return std::nullopt;
  return Error::from(*error);
}

QString readServiceHost() {
  const std::optional<QString> host = UserDefaults::standard().stringForKey(IconManager::kServiceHostKey);
  // The value is trimmed, and a missing or whitespace-only value falls back to
  // kDefaultServiceHost.
  return host && !host->trimmed().isEmpty() ? host->trimmed() : IconManager::kDefaultServiceHost;
}

// The site's root: scheme and host, with the port when the site names one, since
// another port is another server.
std::optional<QString> rootAddress(const QUrl& address) {
  if (address.scheme().isEmpty() || address.host().isEmpty()) return std::nullopt;
  QString root = address.scheme() + QStringLiteral("://") + address.host(QUrl::FullyEncoded);
  if (address.port() >= 0) root += QLatin1Char(':') + QString::number(address.port());
  return root;
}

bool isRootOf(const QString& root, const QString& site) {
  // Accepts the site with or without one trailing slash, so callers stop instead of asking the
  // same root twice.
  return root == site || root + QLatin1Char('/') == site;
}

// `site` with a file name appended to its path; its query stays behind the new path.
QUrl fileAddress(const QUrl& site, const QString& fileName) {
  QUrl address = site;
  QString path = site.path(QUrl::FullyEncoded);
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  address.setPath(path + fileName, QUrl::TolerantMode);
  return address;
}

// A page in UTF-8, else read byte for byte: pages that declare no encoding are
// often in a single-byte one, and the tags sought are ASCII either way.
QString pageText(const QByteArray& body) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(body);
  // Any invalid UTF-8 sequence sends the whole page to Latin-1, which maps each byte to one
  // character and cannot fail.
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(body);
}

// The other size of a profile picture of the "twitter" feeds, whose addresses
// differ only by "_normal" before ".jpg".
QString otherProfilePicture(const QString& address) {
  QString other = address;
  // Example: a/p_normal.jpg gives a/p.jpg, and a/p.jpg gives a/p_normal.jpg.
  if (address.endsWith(kNormalPicture)) return other.replace(kNormalPicture, kFullPicture);
  return other.replace(kFullPicture, kNormalPicture);
}

}  // namespace

// State of one lookup, shared by pointer across its asynchronous steps; later steps read only this
// copy, never the Channel.
struct IconManager::Retrieval {
  IconCompletion completion;
  std::optional<QString> guid;
  std::optional<QString> icon;
  std::optional<QString> website;
  std::optional<QString> url;
};

IconManager& IconManager::shared() {
  static IconManager instance(UrlSession::shared(), SyncManager::shared());
  return instance;
}

IconManager::IconManager(UrlSession& session, SyncManager& syncManager)
    : requests_(session, kMaximumRequestsInFlight),
      syncManager_(syncManager),
      googleLink_(QStringLiteral("https://") + readServiceHost() + QStringLiteral("/s2/favicons?domain=")) {}

QString IconManager::serviceAddress(const QString& site) const {
  // toPercentEncoding also encodes the colon and slashes, so the whole site text becomes one query
  // value.
  return googleLink_ + QString::fromLatin1(QUrl::toPercentEncoding(site));
}

// Retrieval.

void IconManager::retrieveIcon(Channel& feed, IconCompletion completion) {
  auto retrieval = std::make_shared<Retrieval>();
  retrieval->completion = std::move(completion);
  retrieval->guid = feed.guid();
  retrieval->icon = feed.icon();
  retrieval->website = feed.website();
  retrieval->url = feed.url();

  // The counter is raised before the check, so every call counts. Only the call that reaches
  // kMaximumRetrievals + 1 logs, and only with logging on and a title; it and all later calls
  // answer nothing at once. iconCandidates resets the counter to 0.
  const int attempt = feed.iconRetrievals() + 1;
  feed.setIconRetrievals(attempt);
  if (attempt > kMaximumRetrievals) {
    const std::optional<QString> title = feed.title();
    if (attempt == kMaximumRetrievals + 1 && title &&
        UserDefaults::standard().boolForKey(Settings::key(SettingsKey::defaultEnableLogging)))
      StorageCommon::log(QStringLiteral("Will stop trying to retrieve a favicon for ") + *title);
    retrieval->completion(std::nullopt, std::nullopt);
    return;
  }
  probeStoredIcon(retrieval);
}

void IconManager::probeStoredIcon(const RetrievalPointer& retrieval) {
  if (!isPresent(retrieval->icon)) return probeSite(retrieval);
  const QString& icon = *retrieval->icon;
  // The suffix test ignores case; a vector icon is downloaded and rendered instead of being
  // checked as a bitmap.
  if (icon.toLower().endsWith(kSvgSuffix)) {
    renderVectorIcon(icon, [this, retrieval](const std::optional<QByteArray>& bytes) {
      afterStoredIcon(retrieval, bytes);
    });
    return;
  }
  const std::optional<QUrl> address = UrlRules::url(icon);
  if (!address) return probeSite(retrieval);
  requests_.send(IconRequests::request(*address, IconRequests::kMaximumPictureBytes),
                 [this, retrieval](const UrlResponse& response, const QByteArray& body,
                                   const std::optional<NetError>& error) {
                   std::optional<QByteArray> accepted;
                   // Only a 200 reply whose picture IconPicture accepts within
                   // kStoredIconWidestRatio counts. Errors, other statuses and rejected pictures
                   // fall through to the site.
                   if (!error && response.statusCode() == 200)
                     accepted = IconPicture::acceptedIcon(body, kStoredIconWidestRatio);
                   afterStoredIcon(retrieval, accepted);
                 });
}

void IconManager::afterStoredIcon(const RetrievalPointer& retrieval, const std::optional<QByteArray>& bytes) {
  // A working stored icon is answered without storing any address, since it already is the feed's
  // icon.
  if (bytes) return retrieval->completion(bytes, std::nullopt);
  probeSite(retrieval);
}

void IconManager::probeSite(const RetrievalPointer& retrieval) {
  const std::optional<QString> site = siteAddress(retrieval->website, retrieval->url);
  // Every lookup answers, also one with nowhere left to look.
  if (!site) return retrieval->completion(std::nullopt, std::nullopt);
  // Passing true as the size check means this pass takes only a favicon larger than
  // kSmallestLargeFaviconSide on both sides.
  retrieveFavicon(*site, true,
                  [this, retrieval, site = *site](const std::optional<QByteArray>& bytes,
                                                  const std::optional<QString>& address, const std::optional<Error>&) {
                    // The error is ignored here, so any failure moves on to the page's declared
                    // icons.
                    if (!bytes) return probePageIcons(retrieval, site);
                    retrieval->completion(bytes, std::nullopt);
                    storeFoundAddress(retrieval, address);
                  });
}

void IconManager::probePageIcons(const RetrievalPointer& retrieval, const QString& site) {
  fetchIconLinks(site, [this, retrieval, site](const std::vector<IconLink>& links, const std::optional<Error>&) {
    // An empty list or a mediator that yields no picture both move on to the favicon pass without
    // size check.
    if (links.empty()) return probeAnyFavicon(retrieval, site);
    IconMediator::create(links, requests_)
        ->start([this, retrieval, site](const std::optional<QByteArray>& bytes, const std::optional<QString>& path) {
          if (!bytes) return probeAnyFavicon(retrieval, site);
          retrieval->completion(bytes, std::nullopt);
          storeFoundAddress(retrieval, path);
        });
  });
}

void IconManager::probeAnyFavicon(const RetrievalPointer& retrieval, const QString& site) {
  // Second favicon pass without the size check, so a small favicon is accepted now.
  retrieveFavicon(site, false,
                  [this, retrieval, site](const std::optional<QByteArray>& bytes, const std::optional<QString>& address,
                                          const std::optional<Error>& error) {
                    // Unlike the earlier steps, a network error here ends the lookup with that
                    // error instead of trying the service.
                    if (error) return retrieval->completion(std::nullopt, error);
                    const std::optional<QImage> image = bytes ? IconPicture::decode(*bytes) : std::nullopt;
                    // Bytes IconPicture cannot decode go on to the service; decoded ones are
                    // passed through handedOn together with their image.
                    if (!image) return probeService(retrieval, site);
                    retrieval->completion(IconPicture::handedOn(*bytes, *image), std::nullopt);
                    storeFoundAddress(retrieval, address);
                  });
}

void IconManager::probeService(const RetrievalPointer& retrieval, const QString& site) {
  // Last step; the service address is never stored on the feed.
  retrieveServiceIcon(site, [retrieval](const std::optional<QByteArray>& bytes, const std::optional<Error>& error) {
    if (error) return retrieval->completion(std::nullopt, error);
    // The service answers a site without icon with its stand-in picture.
    if (!bytes || bytes->size() == kServicePlaceholderBytes || !IconPicture::decode(*bytes))
      return retrieval->completion(std::nullopt, std::nullopt);
    retrieval->completion(bytes, std::nullopt);
  });
}

void IconManager::storeFoundAddress(const RetrievalPointer& retrieval, const std::optional<QString>& address) {
  // Nothing is written without an address or a guid, or when the address equals the stored icon.
  if (!address || !retrieval->guid || (retrieval->icon && *retrieval->icon == *address)) return;
  const std::shared_ptr<SyncOperation> update =
      FeedUpdateServices::make(*retrieval->guid, QStringLiteral("icon"), *address, false);
  if (update) syncManager_.serviceQueue().addOperation(update);
}

// Site address.

std::optional<QString> IconManager::siteAddress(const std::optional<QString>& website,
                                                const std::optional<QString>& feedAddress) {
  if (website) {
    const std::optional<QUrl> address = UrlRules::url(*website);
    // A website is used as given only when it has a host that does not end in
    // kContentDeliverySuffix; otherwise the site is derived from the feed address.
    if (address && !address->host().isEmpty() && !address->host().endsWith(kContentDeliverySuffix))
      return address->toString(QUrl::FullyEncoded);
  }
  if (!feedAddress) return std::nullopt;
  const std::optional<QUrl> address = UrlRules::url(*feedAddress);
  if (!address || address->host().isEmpty() || address->scheme().isEmpty()) return std::nullopt;
  QString host = address->host(QUrl::FullyEncoded);
  if (host.startsWith(QLatin1String("feeds.")))
    host = host.mid(6);
  else if (host.startsWith(QLatin1String("rss.")))
    host = host.mid(4);
  QUrl site;
  site.setScheme(address->scheme());
  site.setHost(host);
  // Stripping can leave nothing (a host of just "feeds." becomes empty), so the result is checked
  // again.
  if (!site.isValid() || site.host().isEmpty()) return std::nullopt;
  return site.toString(QUrl::FullyEncoded);
}

// Candidates for the icon chooser.

void IconManager::iconCandidates(Channel& feed, CandidatesCompletion completion) {
  feed.setIconRetrievals(0);
  const std::optional<QString> icon = feed.icon();
  // Profile pictures of "twitter" feeds come in two sizes, so both are offered.
  const bool twitter = feed.type() == kTwitterType;
  const std::optional<QString> site = siteAddress(feed.website(), feed.url());

  // Without a site the list holds only the stored icon and, for twitter, its other size, and may
  // be empty.
  if (!site) {
    QStringList list;
    if (isPresent(icon)) {
      list << *icon;
      if (twitter) list << otherProfilePicture(*icon);
    }
    completion(list);
    return;
  }

  // Only the found favicon's address matters here; its bytes and any error are ignored.
  retrieveFavicon(*site, false,
                  [this, icon, twitter, site = *site, completion = std::move(completion)](
                      const std::optional<QByteArray>&, const std::optional<QString>& address,
                      const std::optional<Error>&) {
                    QStringList list;
                    if (isPresent(address)) list << *address;
                    fetchIconLinks(site, [this, icon, twitter, site, completion, list](
                                             const std::vector<IconLink>& links, const std::optional<Error>&) mutable {
                      for (const IconLink& link : links)
                        if (!link.path.isEmpty() && !list.contains(link.path)) list << link.path;
                      // The stored icon goes first, unless it is already listed, in which case it
                      // keeps its place.
                      if (isPresent(icon) && !list.contains(*icon)) list.prepend(*icon);
                      // With a site known, an empty list falls back to the service address, so
                      // this branch always answers at least one entry.
                      if (list.isEmpty()) list << serviceAddress(site);
                      // Example: a first entry a/p_normal.jpg puts a/p.jpg in front of it.
                      if (twitter && list.first().endsWith(kNormalPicture))
                        list.prepend(QString(list.first()).replace(kNormalPicture, kFullPicture));
                      completion(list);
                    });
                  });
}

// Icon links of a page.

void IconManager::fetchIconLinks(const QString& pageAddress, IconLinksCompletion completion) {
  const std::optional<QUrl> address = UrlRules::url(pageAddress);
  if (!address) {
    completion({}, std::nullopt);
    return;
  }
  requests_.send(IconRequests::request(*address, UrlRequest::kDefaultMaximumBodyBytes),
                 [this, base = *address, pageAddress, completion = std::move(completion)](
                     const UrlResponse& response, const QByteArray& body, const std::optional<NetError>& error) {
                   // Only a network error passes an Error on; an unparseable address or a status
                   // other than 200 gives no links and no error.
                   if (error) return completion({}, errorOf(error));
                   if (response.statusCode() != 200) return completion({}, std::nullopt);
                   // Relative references resolve against the address asked, not a redirect's.
                   parseIconLinks(pageText(body), base, pageAddress, completion);
                 });
}

void IconManager::parseIconLinks(const QString& page, const QUrl& base, const QString& pageAddress,
                                 IconLinksCompletion completion) {
  std::vector<IconLink> links = IconLinkScanner::scan(page, base);
  // When the page declares no icons, its site root is scanned once more.
  if (!links.empty()) return completion(links, std::nullopt);
  const std::optional<QString> root = rootAddress(base);
  if (!root || isRootOf(*root, pageAddress)) return completion({}, std::nullopt);
  fetchIconLinks(*root, std::move(completion));
}

QString IconManager::absoluteIconPath(const QString& reference, const QUrl& base) {
  return IconLinkScanner::absoluteIconPath(reference, base);
}

// Single sources.

void IconManager::retrieveFavicon(const QString& site, bool sizeCheck, FaviconCompletion completion) {
  const std::optional<QUrl> address = UrlRules::url(site);
  if (!address) {
    completion(std::nullopt, std::nullopt, std::nullopt);
    return;
  }
  // The completion is moved into shared storage so each nested callback can hold it.
  auto shared = std::make_shared<FaviconCompletion>(std::move(completion));
  // Tries favicon.ico, then favicon.png, then the root; each next source runs only through
  // otherwise.
  retrieveFaviconFile(*address, kFaviconIco, sizeCheck,
                      [this, address = *address, site, sizeCheck, shared] {
                        retrieveFaviconFile(address, kFaviconPng, sizeCheck,
                                            [this, address, site, shared] { retrieveRootFavicon(address, site, *shared); },
                                            *shared);
                      },
                      *shared);
}

void IconManager::retrieveFaviconFile(const QUrl& site, const QString& fileName, bool sizeCheck,
                                      std::function<void()> otherwise, FaviconCompletion completion) {
  const QUrl address = fileAddress(site, fileName);
  requests_.send(IconRequests::request(address, IconRequests::kMaximumPictureBytes),
                 [address, sizeCheck, otherwise = std::move(otherwise), completion = std::move(completion)](
                     const UrlResponse& response, const QByteArray& body, const std::optional<NetError>& error) {
                   // A network error answers at once with that error; a non-200 or empty reply
                   // goes to the next source.
                   if (error) return completion(std::nullopt, std::nullopt, errorOf(error));
                   if (response.statusCode() != 200 || body.isEmpty()) return otherwise();
                   if (sizeCheck) {
                     const std::optional<QImage> image = IconPicture::decode(body);
                     // With sizeCheck, a side equal to kSmallestLargeFaviconSide also fails. An
                     // undecodable or too small picture ends the lookup with nothing, without
                     // trying the next file.
                     if (!image || image->width() <= kSmallestLargeFaviconSide ||
                         image->height() <= kSmallestLargeFaviconSide)
                       return completion(std::nullopt, std::nullopt, std::nullopt);
                   }
                   completion(body, address.toString(QUrl::FullyEncoded), std::nullopt);
                 });
}

void IconManager::retrieveRootFavicon(const QUrl& site, const QString& siteText, FaviconCompletion completion) {
  const std::optional<QString> root = rootAddress(site);
  if (!root || isRootOf(*root, siteText)) return completion(std::nullopt, std::nullopt, std::nullopt);
  retrieveFavicon(*root, true, std::move(completion));
}

void IconManager::retrieveServiceIcon(const QString& domain, IconCompletion completion) {
  const std::optional<QUrl> address = UrlRules::url(serviceAddress(domain));
  if (!address) {
    completion(std::nullopt, std::nullopt);
    return;
  }
  requests_.send(IconRequests::request(*address, IconRequests::kMaximumPictureBytes, false),
                 [completion = std::move(completion)](const UrlResponse& response, const QByteArray& body,
                                                      const std::optional<NetError>& error) {
                   if (error) return completion(std::nullopt, errorOf(error));
                   if (response.statusCode() != 200) return completion(std::nullopt, std::nullopt);
                   // An empty 200 body answers nothing rather than empty bytes.
                   completion(body.isEmpty() ? std::nullopt : std::optional<QByteArray>(body), std::nullopt);
                 });
}

void IconManager::renderVectorIcon(const QString& address, VectorCompletion completion) {
  const std::optional<QUrl> url = UrlRules::url(address);
  if (!url) {
    completion(std::nullopt);
    return;
  }
  requests_.send(IconRequests::request(*url, IconRequests::kMaximumPictureBytes),
                 [completion = std::move(completion)](const UrlResponse& response, const QByteArray& body,
                                                      const std::optional<NetError>& error) {
                   // Any error or status other than 200 gives nothing; otherwise renderVector's
                   // result is passed on as it is.
                   if (error || response.statusCode() != 200) return completion(std::nullopt);
                   completion(IconPicture::renderVector(body));
                 });
}

}  // namespace tidewell
