/*
 * Downloads one RSS, RDF or Atom feed and merges it into the store. start moves to the context's
 * queue. There startDownload builds a FeedChannel (an authenticated one when the feed has an
 * authentication level) and either hands it a reply already downloaded or lets it refresh; cancel
 * reaches that fetcher through feedChannel_ under fetcherMutex_. The completion logs errors and
 * otherwise posts back to the context, where storeAuthenticationStatus records the server's answer
 * and mergeFeedData writes articles, media and the feed's date before completeDownload ends the
 * operation. Each hop to the context first checks isFinished, so a cancel in between stops the
 * chain.
 */
#include "refresh/SyncDownloadOperation.h"

#include "parsing/FeedData.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/secrets/SecretStore.h"
#include "refresh/FeedAuthenticatedChannel.h"
#include "refresh/FeedChannel.h"
#include "store/AddressRedaction.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/TextFunctions.h"

#include <QSet>
#include <QUrl>

namespace tidewell {

namespace {

// Pictures that are never worth keeping: avatars, share buttons, tracking pixels and
// an auction site's listing thumbnails.
const QStringList kIgnoredMediaFragments = {QStringLiteral("avatar."), QStringLiteral("feed-fb"),
                                            QStringLiteral("feed-tw"), QStringLiteral("tracking"),
                                            QStringLiteral("ebay.")};
// A news publisher's content-delivery host whose feeds add narrow thumbnails beside
// the real picture.
const QString kThumbnailCdnPrefix = QStringLiteral("https://i.guim.co.uk");
// Pictures on that host up to this width are dropped, a width of 0 included; at 415 the picture is
// kept.
constexpr qint64 kThumbnailCdnMaximumWidth = 414;

const QString kYouTubeWatchFragment = QStringLiteral("youtube.com/watch?v=");

// A fragment anywhere in the address is enough: an address ending in "user-avatar.png" matches
// "avatar.".
bool isIgnoredMedia(const FeedMedia& media) {
  for (const QString& fragment : kIgnoredMediaFragments) {
    if (media.url.contains(fragment)) return true;
  }
  return media.url.startsWith(kThumbnailCdnPrefix) && media.width <= kThumbnailCdnMaximumWidth;
}

// The address a medium is stored under, or none when a relative one cannot be resolved.
std::optional<QString> storedMediaAddress(const QString& address, const QString& base) {
  // A protocol-relative address takes the base's scheme; when the base has no scheme it falls
  // through and, since it starts with '/', is resolved against the base below.
  if (address.startsWith(QLatin1String("//"))) {
    const QUrl baseUrl(base);
    if (baseUrl.isValid() && !baseUrl.scheme().isEmpty()) return baseUrl.scheme() + u':' + address;
  }
  // Absolute and page-relative addresses (no leading '/') are stored as given.
  if (!address.startsWith(u'/')) return address;
  const QUrl baseUrl(base);
  // Without a usable base a root-relative address is kept unresolved rather than dropped; only a
  // failed resolution drops the medium.
  if (base.isEmpty() || !baseUrl.isValid()) return address;
  const QUrl resolved = baseUrl.resolved(QUrl(address));
  if (!resolved.isValid()) return std::nullopt;
  return resolved.toString();
}

// Expects item.podcast and item.podcastType to be set, as writeArticle checks before calling. Sets
// `type` to 4 for an audio type and 5 for any other, and adds a player unless the content already
// carries one.
QString withPodcastPlayer(const QString& content, const FeedItem& item, std::optional<qint64>& type) {
  const QString& podcast = *item.podcast;
  if (item.podcastType->startsWith(QLatin1String("audio"))) {
    type = 4;
    // The audio player goes after the text; an existing <audio> tag means the text already embeds
    // one.
    if (content.contains(QLatin1String("<audio "))) return content;
    return content + QStringLiteral("<p><audio preload=\"none\" style=\"width: 100%;\" src=\"") + podcast +
           QStringLiteral("\" controls/></p>");
  }
  type = 5;
  // No video player is added when the content has a <video> tag, when the item has no link, or
  // when the link contains kYouTubeWatchFragment; otherwise the player goes before the text.
  if (content.contains(QLatin1String("<video ")) || !item.link || item.link->contains(kYouTubeWatchFragment))
    return content;
  return QStringLiteral("<p><video src=\"") + podcast + QStringLiteral("\" controls/></p>") + content;
}

}  // namespace

SyncDownloadOperation::SyncDownloadOperation(Channel* channel, QDateTime startDate, UpdatePolicy updatePolicy)
    : SyncDownloadBaseOperation(channel, std::move(startDate), updatePolicy) {}

SyncDownloadOperation::~SyncDownloadOperation() = default;

void SyncDownloadOperation::start() {
  if (!beginExecution()) return;
  auto self = std::static_pointer_cast<SyncDownloadOperation>(shared_from_this());
  // The shared pointer keeps the operation alive until the context runs the block.
  managedObjectContext()->perform([self] { self->startDownload(); });
}

void SyncDownloadOperation::cancel() {
  // Ended first, so that a download starting its fetch meanwhile sees the end
  // when this does not see its fetcher.
  SyncDownloadBaseOperation::cancel();
  std::shared_ptr<FeedChannel> fetcher;
  {
    std::lock_guard lock(fetcherMutex_);
    fetcher = feedChannel_;
  }
  if (fetcher) fetcher->cancel();
}

void SyncDownloadOperation::startDownload() {
  if (isFinished()) return;  // cancelled while waiting for the context
  const std::optional<QString> address = channel()->url();
  const std::optional<QString> title = channel()->title();
  // A feed without address or title is never fetched; it ends with invalidChannelError instead.
  if (!address || address->isEmpty() || !title || title->isEmpty()) {
    finish(invalidChannelError());
    return;
  }

  // Under the always policy the distant past is sent as the previous date, so the stored feed date
  // never narrows the request.
  const QDateTime previousDate = updatePolicy() == UpdatePolicy::always
                                     ? FeedChannel::distantPast()
                                     : channel()->date().value_or(FeedChannel::distantPast());
  const qint64 authentication = channel()->authentication().value_or(0);
  // A positive stored authentication level picks the authenticated fetcher with the level capped
  // at 2 (a stored 5 is passed as 2); zero or none picks the plain one with 0.
  std::shared_ptr<FeedChannel> fetcher =
      authentication > 0
          ? std::make_shared<FeedAuthenticatedChannel>(*title, *address, previousDate, channel()->latest(),
                                                       int(std::min<qint64>(authentication, 2)),
                                                       SecretStore::shared())
          : std::make_shared<FeedChannel>(*title, *address, previousDate, channel()->latest(), 0);
  fetcher->setNetworkTasks(networkTasks());
  {
    // Published under the lock that cancel reads it with.
    std::lock_guard lock(fetcherMutex_);
    feedChannel_ = fetcher;
  }
  // A cancel that came while the fetcher was being made did not reach it.
  if (isCancelled()) return;
  auto self = std::static_pointer_cast<SyncDownloadOperation>(shared_from_this());
  const QString feedAddress = *address;
  auto completion = [self, feedAddress](const std::shared_ptr<FeedChannel>& channel,
                                        const std::optional<Error>& error, int status) {
    self->downloadFinished(channel, error, status, feedAddress);
  };
  // A reply that was already downloaded is parsed directly; only otherwise does the fetcher go to
  // the network.
  if (downloadedReply())
    fetcher->acceptReply(downloadedReply()->response, downloadedReply()->body, completion);
  else
    fetcher->refresh(background(), completion);
}

// Runs as the fetcher's completion, off the context's queue; `authentication` is the status the
// fetcher reports, not the feed's stored level.
void SyncDownloadOperation::downloadFinished(const std::shared_ptr<FeedChannel>& fetcher,
                                             const std::optional<Error>& error, int authentication,
                                             const QString& feedAddress) {
  // A cancelled download has ended already; its late reply is nobody's business.
  if (isFinished()) return;
  noteAnswered();
  ManagedObjectContext* context = managedObjectContext();
  if (error) {
    const QString address = redactedAddress(QUrl(feedAddress));
    context->perform([address] { logIfEnabled(QStringLiteral("Parse error for ") + address); });
    finish(error);
    return;
  }
  std::shared_ptr<FeedData> document = fetcher->feedData();
  // With no document and no authentication status there is nothing to record or merge, so the
  // operation ends without an error.
  if (authentication < 1 && !document) {
    finish();
    return;
  }
  // The status and the merge both touch the feed, so both wait for its context; the
  // network thread goes on with other replies meanwhile.
  auto self = std::static_pointer_cast<SyncDownloadOperation>(shared_from_this());
  context->perform([self, document, authentication, feedAddress] {
    if (self->isFinished()) return;
    // A status of 1 is recorded and the merge goes on; 2 or more is recorded and ends the
    // operation here.
    if (authentication >= 1 && self->storeAuthenticationStatus(authentication, feedAddress)) return;
    // A status without a document, or a cancel that came while waiting for the context, ends here
    // without merging.
    if (!document || self->isCancelled()) {
      self->finish();
      return;
    }
    self->mergeFeedData(*document, feedAddress);
  });
}

// Writes only when the status differs from the stored one, so a repeated answer leaves the feed
// untouched.
bool SyncDownloadOperation::storeAuthenticationStatus(int authentication, const QString& feedAddress) {
  Channel* feed = channel();
  if (feed->authentication() != std::optional<qint64>(authentication)) {
    feed->setAuthentication(authentication);
    const std::optional<qint64> sync = feed->sync();
    // A changed status resets the feed's sync to 0 with a new modification time unless its sync
    // value is negative; a missing value is reset too.
    if (!sync || *sync >= 0) {
      feed->setSync(0);
      feed->setModified(QDateTime::currentDateTimeUtc());
    }
  }
  // Statuses below 2 let the caller merge; 2 or more is logged with a redacted address and
  // finishes the operation.
  if (authentication < 2) return false;
  logIfEnabled(QStringLiteral("Could not authenticate ") + redactedAddress(QUrl(feedAddress)));
  finish();
  return true;
}

void SyncDownloadOperation::mergeFeedData(const FeedData& document, const QString& feedAddress) {
  // Feed-wide fields come first, so addMedia below already sees a website taken from this
  // document.
  updateFeedFields(document, feedAddress);

  raiseStartDateToFeedDate();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // newestDate starts at the feed's stored date, or the run's start date, and only grows; it
  // becomes the feed's date at the end.
  QDateTime newestDate = channel()->date().value_or(startDate());
  // The document's own dates count only when the server sent no Last-Modified date, and a future
  // one never counts.
  if (!document.lastModifiedDate) {
    for (const std::optional<QDateTime>& feedDate : {document.pubDate, document.lastBuildDate}) {
      if (feedDate && *feedDate > newestDate && *feedDate <= now) newestDate = *feedDate;
    }
  }

  // A first pass marks every id of the document as new, so the second pass handles a repeated id
  // once: its first occurrence clears the mark and later ones are skipped.
  for (const std::shared_ptr<FeedItem>& item : document.items) {
    if (std::optional<QString> guid = normalizeGuid(item->guid, item->title, item->summary))
      addNewGuid(*guid);
  }

  ManagedObjectContext& context = *managedObjectContext();
  for (const std::shared_ptr<FeedItem>& item : document.items) {
    // Items dated at or before the start date are skipped; undated items always go on.
    if (item->pubDate && *item->pubDate <= startDate()) continue;
    const std::optional<QString> guid = normalizeGuid(item->guid, item->title, item->summary);
    if (!guid) continue;
    // Without the stored references known articles cannot be told from new ones, so the merge
    // stops without storing the feed's date or ETag.
    if (!items()) {
      finish();
      return;
    }
    const std::vector<const ItemReference*> sameGuid = references(*guid);
    // An article counts as known when a stored one with this id has the same date or, for an
    // undated item, when any stored one has this id.
    const bool known = std::any_of(sameGuid.begin(), sameGuid.end(), [&](const ItemReference* reference) {
      return !item->pubDate || reference->date == *item->pubDate;
    });
    if (!hasNewGuid(*guid)) continue;
    removeNewGuid(*guid);
    if (known) continue;

    QString content = item->content.value_or(item->summary.value_or(QStringLiteral("No content")));
    if (content.startsWith(QLatin1String("&lt;"))) content = decodingBasicEntities(content);

    // A dated item whose id is stored under another date updates the first stored article in
    // place, and unchanged text leaves it untouched; when that stored object cannot be loaded, a
    // new article is made instead.
    if (item->pubDate && !sameGuid.empty()) {
      auto* stored = qobject_cast<Item*>(context.existingObject(sameGuid.front()->objectId));
      if (stored) {
        if (stored->content().value_or(QString()) == content) continue;
        // The first change keeps the article's first date.
        stored->setPrevious(stored->previous() ? stored->previous() : stored->date());
        writeArticle(stored, *item, content, newestDate);
        noteArticleWritten(stored, true);
        continue;
      }
    }

    // A new article; one the context cannot insert is skipped.
    auto* article = context.insertNewObject<Item>(Item::entity());
    if (!article) continue;
    // Made and last changed at the same moment: a copy nobody has changed yet, which
    // never wins over the state another machine gave the same article.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    article->setCreated(now);
    article->setModified(now);
    article->setGuid(*guid);
    article->setItemChannel(channel());
    article->setIdentifier(articleIdentifier(*guid));
    writeArticle(article, *item, content, newestDate);
    noteArticleWritten(article, false);
    addMedia(article, *item, feedAddress);
    // The poster falls back to a large picture, then to any medium that is neither audio nor
    // video; an item with only audio or video media gets none.
    if (!article->poster()) {
      const FeedMedia* poster = firstLargePicture(*item);
      if (!poster) poster = firstVisualMedia(*item);
      if (poster) article->setPoster(poster->url);
    }
  }

  // The stored ETag is overwritten with this answer's, whether or not it had one.
  channel()->setLatest(document.lastEtag);
  // The feed's date and the end step run only after all items; the early returns above skip both.
  storeFeedDate(newestDate, document.lastModifiedDate);
  completeDownload();
}

void SyncDownloadOperation::updateFeedFields(const FeedData& document, const QString& feedAddress) {
  Channel* feed = channel();
  if (document.feedIconUrl) feed->setIcon(document.feedIconUrl);
  if (document.siteUrl) feed->setWebsite(document.siteUrl);
  const std::optional<QString> website = feed->website();
  // A website that does not start with "http" in any letter case is replaced with the feed
  // address's scheme and host; a feed address lacking either leaves it as it was.
  if (website && !website->toLower().startsWith(QLatin1String("http"))) {
    const QUrl address(feedAddress);
    if (address.isValid() && !address.scheme().isEmpty() && !address.host().isEmpty())
      feed->setWebsite(address.scheme() + QStringLiteral("://") + address.host());
  }
  if (document.language && !document.language->isEmpty()) feed->setLanguage(document.language);
  // The interval is written on every merge, whether or not the document has one.
  feed->setInterval(document.refreshInterval);
}

void SyncDownloadOperation::writeArticle(Item* article, const FeedItem& item, QString content,
                                         QDateTime& newestDate) {
  // `modified` dates a change of the article's state (read, starred); a new text is
  // none, and must not win over what another machine did to the article meanwhile.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // An undated item takes the current time as its date.
  QDateTime date = item.pubDate.value_or(now);
  // Only a date the clock has reached may become the feed's date: a feed that once
  // announced the future would otherwise ask for nothing newer than that.
  if (date > newestDate && date <= now) newestDate = date;
  // newestDate was raised from the item's own date before movedToToday adjusts the stored one.
  date = movedToToday(date, now);
  article->setDate(date);
  article->setTitle(item.title.value_or(QStringLiteral("No title")));
  article->setAuthor(item.author);

  // The summary is plain text from the item's summary, else from its full content, else a
  // placeholder.
  std::optional<QString> summary = item.summary ? plainTextSummary(*item.summary) : std::nullopt;
  if (!summary && item.content) summary = plainTextSummary(*item.content);
  article->setSummary(summary.value_or(QStringLiteral("No summary")));
  article->setLink(item.link);
  article->setRelated(item.related);

  // Only an enclosure whose type starts with audio or video gets a player and a type; other
  // enclosures leave the content as it came.
  const bool podcast = item.podcast && item.podcastType &&
                       (item.podcastType->startsWith(QLatin1String("audio")) ||
                        item.podcastType->startsWith(QLatin1String("video")));
  if (podcast) {
    std::optional<qint64> type;
    content = withPodcastPlayer(content, item, type);
    article->setType(type);
  }
  article->setContent(content);
  // The sync state is derived from the date as stored, after movedToToday.
  article->setSync(syncStateForArticle(date));
}

void SyncDownloadOperation::addMedia(Item* article, const FeedItem& item, const QString& feedAddress) {
  ManagedObjectContext& context = *managedObjectContext();
  // Root-relative media resolve against the item's link, else the feed's website, else the feed
  // address.
  const QString base = item.link.value_or(channel()->website().value_or(feedAddress));
  QSet<QString> seenAddresses;
  for (const FeedMedia& feedMedia : item.medias) {
    const QString& address = feedMedia.url;
    // Duplicates are judged by the address as the feed wrote it, before resolution.
    if (address.isEmpty() || isIgnoredMedia(feedMedia) || seenAddresses.contains(address)) continue;
    seenAddresses.insert(address);
    const std::optional<QString> stored = storedMediaAddress(address, base);
    if (!stored) continue;

    auto* media = context.insertNewObject<Media>(Media::entity());
    if (!media) continue;
    media->setUrl(*stored);
    media->setType(feedMedia.type);
    media->setTitle(feedMedia.title);
    media->setWidth(feedMedia.width);
    media->setHeight(feedMedia.height);
    media->setEmbedded(feedMedia.embedded);
    media->setMediaItem(article);
    // Only media whose height the feed left at 0 take a size from their address, and the
    // unresolved address is passed.
    if (feedMedia.height == 0) applySizeFromAddress(media, address);
  }
}

// A picture is wider than 200 pixels and has no type or one starting with image or jpg; a width of
// exactly 200 does not count.
const FeedMedia* SyncDownloadOperation::firstLargePicture(const FeedItem& item) {
  for (const FeedMedia& media : item.medias) {
    const bool picture = !media.type || media.type->startsWith(QLatin1String("image")) ||
                         media.type->startsWith(QLatin1String("jpg"));
    if (media.width > 200 && picture) return &media;
  }
  return nullptr;
}

// Returns the first medium without a type or with one not starting with audio or video, whatever
// its size.
const FeedMedia* SyncDownloadOperation::firstVisualMedia(const FeedItem& item) {
  for (const FeedMedia& media : item.medias) {
    if (!media.type ||
        (!media.type->startsWith(QLatin1String("audio")) && !media.type->startsWith(QLatin1String("video"))))
      return &media;
  }
  return nullptr;
}

}  // namespace tidewell
