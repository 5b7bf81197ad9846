/*
 * Refreshes one JSON Feed document. start moves to the context's queue, where startDownload checks
 * the address and either handles a reply already downloaded or sends a conditional GET whose task
 * cancel reaches through task_ under taskMutex_. handleResponse rejects errors, non-200 answers
 * and documents that are not a JSON Feed, marks every item id as new, and posts the items back to
 * the context. There mapItems updates changed articles and creates new ones with their media, then
 * stores the feed's date and ends through completeDownload. Each hop to the context first checks
 * isFinished.
 */
#include "refresh/SyncJSONFeedOperation.h"

#include "parsing/FeedDates.h"
#include "parsing/FeedItemLimits.h"
#include "parsing/FeedTextRules.h"
#include "parsing/Parser.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/FeedChannel.h"
#include "store/AddressRedaction.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/Settings.h"
#include "store/TextFunctions.h"
#include "store/ViewState.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace tidewell {

namespace {

// Stored as the type of every article this operation creates.
constexpr qint64 kArticleTypeJsonFeed = 7;

std::optional<QJsonArray> itemsOf(const QByteArray& data) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(data, &error);
  // Anything but a JSON object at the top is not a JSON Feed.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  const QJsonValue version = root.value(QLatin1String("version"));
  // The version must be a string beginning with versionPrefix; a missing version rejects the
  // document.
  if (!version.isString() || !version.toString().startsWith(SyncJSONFeedOperation::versionPrefix))
    return std::nullopt;
  const QJsonValue items = root.value(QLatin1String("items"));
  if (!items.isArray()) return std::nullopt;
  for (const QJsonValue& item : items.toArray()) {
    // One item that is not an object rejects the whole document, not just that item.
    if (!item.isObject()) return std::nullopt;
  }
  return items.toArray();
}

// A value of any other JSON type, such as a numeric id, reads as none.
std::optional<QString> textOf(const QJsonObject& object, QLatin1String key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

// A text as it may be stored: JSON can carry any character ("\u0000"), an XML
// document no control character. The id is read with textOf alone: it names
// articles already stored.
std::optional<QString> storedTextOf(const QJsonObject& object, QLatin1String key) {
  std::optional<QString> text = textOf(object, key);
  if (text) text = FeedTextRules::withoutControlCharacters(std::move(*text));
  return text;
}

std::optional<QString> authorOf(const QJsonObject& item) {
  const QJsonValue author = item.value(QLatin1String("author"));
  // The author is an object with a name or a plain string; anything else reads as none.
  if (author.isObject()) return storedTextOf(author.toObject(), QLatin1String("name"));
  if (author.isString()) return FeedTextRules::withoutControlCharacters(author.toString());
  return std::nullopt;
}

}  // namespace

SyncJSONFeedOperation::SyncJSONFeedOperation(Channel* channel, QDateTime startDate, UpdatePolicy updatePolicy)
    : SyncDownloadBaseOperation(channel, std::move(startDate), updatePolicy) {}

SyncJSONFeedOperation::~SyncJSONFeedOperation() = default;

// The second reading repairs what JSON refuses and feeds get wrong: a byte
// sequence that is not UTF-8 becomes U+FFFD, and a raw line break, also inside
// a text, a blank.
std::optional<QJsonArray> SyncJSONFeedOperation::decodeItems(const QByteArray& data) {
  // A document that parses as it is goes no further; the repair runs only after a failure.
  if (std::optional<QJsonArray> items = itemsOf(data)) return items;
  const QString text = QString::fromUtf8(data);
  static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}]"));
  // Each CRLF, or single CR, LF, U+2028 or U+2029, becomes one blank, so "a\r\nb" reads as "a b".
  return itemsOf(text.split(lineBreak).join(u' ').toUtf8());
}

std::optional<QDateTime> SyncJSONFeedOperation::parseDate(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  // Only RFC 3339 patterns are tried; a date in another form, or a value that is not a string,
  // reads as none.
  return parseDateWithPatterns(value.toString(), rfc3339DateFormats());
}

qint64 SyncJSONFeedOperation::modificationGraceInterval() {
  const qint64 shorterPeriod =
      std::min(Settings::shared().syncReadRemovalPeriod(), Settings::shared().syncUnreadRemovalPeriod());
  // The grace interval is negative: one day less than the shorter storage period, and at least one
  // day. With periods 7 and 30 it is -(7-1)·86400 = -518400 seconds; with a shorter period of 0 or
  // 1 it is -86400.
  return -(std::max<qint64>(shorterPeriod, 2) - 1) * 86400;
}

void SyncJSONFeedOperation::start() {
  if (!beginExecution()) return;
  auto self = std::static_pointer_cast<SyncJSONFeedOperation>(shared_from_this());
  managedObjectContext()->perform([self] { self->startDownload(); });
}

void SyncJSONFeedOperation::cancel() {
  // Ended first, so that a download starting its request meanwhile sees the end
  // when this does not see its task.
  SyncDownloadBaseOperation::cancel();
  std::shared_ptr<UrlSessionTask> task;
  {
    std::lock_guard lock(taskMutex_);
    task = task_;
  }
  if (task) task->cancel();
}

void SyncJSONFeedOperation::startDownload() {
  if (isFinished()) return;  // cancelled while waiting for the context
  const QString feedAddress = channel()->url().value_or(QString());
  const QUrl url(feedAddress, QUrl::StrictMode);
  // An empty address ends without an error; an invalid one ends with addressError's error.
  if (feedAddress.isEmpty()) {
    finish();
    return;
  }
  if (std::optional<Error> invalid = FeedChannel::addressError(url)) {
    logIfEnabled(QStringLiteral("Parse error for ") + redactedAddress(url));
    finish(invalid);
    return;
  }
  // Under the always policy the distant past is sent, so the header never narrows the request to
  // the stored date.
  const QDateTime previousDate = updatePolicy() == UpdatePolicy::always
                                     ? FeedChannel::distantPast()
                                     : channel()->date().value_or(FeedChannel::distantPast());
  // Read on the context's queue and carried into the completion, which runs elsewhere.
  const qint64 graceInterval = modificationGraceInterval();
  // A reply already downloaded is handled directly, with no request and no network error.
  if (downloadedReply()) {
    handleResponse(downloadedReply()->response, downloadedReply()->body, std::nullopt, graceInterval,
                   feedAddress);
    return;
  }

  UrlRequest request(url);
  request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  request.setTimeoutInterval(FeedChannel::kRequestTimeoutSeconds);
  request.setMaximumBodyBytes(Parser::maximumDocumentSize);
  request.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  // A future stored date is clamped to now before it becomes the If-Modified-Since header.
  request.setValue(FeedChannel::httpDate(std::min(previousDate, QDateTime::currentDateTimeUtc())).toUtf8(),
                   "If-Modified-Since");

  auto self = std::static_pointer_cast<SyncJSONFeedOperation>(shared_from_this());
  std::shared_ptr<UrlSessionTask> task = FeedChannel::feedSession().dataTask(
      request,
      [self, graceInterval, feedAddress](const UrlResponse& response, const QByteArray& data,
                                         const std::optional<NetError>& error) {
        self->handleResponse(response, data, error ? std::optional<Error>(Error::from(*error)) : std::nullopt,
                             graceInterval, feedAddress);
        // Once the response is handled the task is dropped, so a later cancel finds none.
        std::lock_guard lock(self->taskMutex_);
        self->task_.reset();
      },
      networkTasks());
  {
    std::lock_guard lock(taskMutex_);
    task_ = task;
  }
  // Without this the request would run on to its time-out with nobody waiting for it.
  if (isCancelled()) task->cancel();
}

void SyncJSONFeedOperation::handleResponse(const UrlResponse& response, const QByteArray& data,
                                           const std::optional<Error>& error, qint64 graceInterval,
                                           const QString& feedAddress) {
  // A cancelled download has ended already; its late reply is nobody's business.
  if (isFinished()) return;
  noteAnswered();
  const QString address = redactedAddress(QUrl(feedAddress));
  ManagedObjectContext* context = managedObjectContext();
  if (error) {
    context->perform([address] { logIfEnabled(QStringLiteral("Parse error for ") + address); });
    finish(error);
    return;
  }
  // Any status but 200, a 304 for an unchanged document included, and an empty body end with that
  // status's error.
  if (response.statusCode() != 200 || data.isEmpty()) {
    FeedChannel::logUnusableStatus(response.statusCode(), feedAddress);
    finish(FeedChannel::statusError(response.statusCode()));
    return;
  }
  std::optional<QJsonArray> items = decodeItems(data);
  if (!items) {
    context->perform([address] { logIfEnabled(QStringLiteral("Parse error for ") + address); });
    finish(Error(FeedChannel::errorDomain, FeedChannel::notAFeed,
                 QStringLiteral("The address does not lead to a JSON feed.")));
    return;
  }
  // Ids are marked as new before the hop to the context; an item whose id is not a string is never
  // marked, and mapItems skips it.
  for (const QJsonValue& item : *items) {
    if (std::optional<QString> guid = normalizeGuid(textOf(item.toObject(), QLatin1String("id"))))
      addNewGuid(*guid);
  }
  auto self = std::static_pointer_cast<SyncJSONFeedOperation>(shared_from_this());
  const QString lastModified = response.header(QStringLiteral("Last-Modified"));
  // The parsed items are moved into the block; the Last-Modified header travels as text and is
  // parsed there.
  context->perform([self, lastModified, items = std::move(*items), graceInterval, feedAddress] {
    if (self->isFinished()) return;
    self->mapItems(lastModified, items, graceInterval, feedAddress);
  });
}

void SyncJSONFeedOperation::mapItems(const QString& lastModifiedHeader, const QJsonArray& documentItems,
                                     qint64 graceInterval, const QString& feedAddress) {
  ManagedObjectContext& context = *managedObjectContext();
  // newestDate starts at the feed's stored date, or the run's start date, and only grows.
  QDateTime newestDate = channel()->date().value_or(startDate());
  const std::optional<QDateTime> lastModified = FeedChannel::parseHttpDate(lastModifiedHeader);
  raiseStartDateToFeedDate();

  for (const QJsonValue& value : documentItems) {
    const QJsonObject item = value.toObject();
    const std::optional<QString> guid = normalizeGuid(textOf(item, QLatin1String("id")));
    if (!guid) continue;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An item without a publication date is dated now.
    const QDateTime date = parseDate(item.value(QLatin1String("date_published"))).value_or(now);
    const std::optional<QDateTime> changed = parseDate(item.value(QLatin1String("date_modified")));
    // An item at or before the start date is skipped unless it has a modification date.
    if (date <= startDate() && !changed) continue;
    // A modification older than the start date moved back by the grace interval is skipped: with
    // -518400 seconds, anything changed more than six days before the start date.
    if (changed && *changed < startDate().addSecs(graceInterval)) continue;
    // Only a date the clock has reached may become the feed's date.
    if (date > newestDate && date <= now) newestDate = date;
    // The feed's date has been raised already, even for items skipped below. Without the stored
    // references the loop stops without storing the feed's date.
    if (!items()) {
      finish();
      return;
    }
    const std::vector<const ItemReference*> matches = references(*guid);
    // Only the first occurrence of an id in the document passes; it clears the mark, so repeats
    // are skipped.
    if (!hasNewGuid(*guid)) continue;
    removeNewGuid(*guid);
    // A cancel is checked per item, so a long document stops between articles without storing the
    // feed's date.
    if (isCancelled()) {
      finish();
      return;
    }

    QString content;
    // HTML content wins over plain text; entity-escaped HTML is decoded and cleaned of control
    // characters again.
    if (const std::optional<QString> html = storedTextOf(item, QLatin1String("content_html"))) {
      content = html->startsWith(QLatin1String("&lt;"))
                    ? FeedTextRules::withoutControlCharacters(decodingBasicEntities(*html))
                    : *html;
    } else {
      content = storedTextOf(item, QLatin1String("content_text")).value_or(QStringLiteral("No content"));
    }
    // Both content and a summary from the item are capped; a summary derived from content comes
    // from the capped content.
    content = FeedItemLimits::cappedBody(content);
    std::optional<QString> summary = storedTextOf(item, QLatin1String("summary"));
    if (summary) summary = FeedItemLimits::cappedBody(*summary);
    if (!summary) summary = plainTextSummary(content);
    const QString summaryText = summary.value_or(QStringLiteral("No summary"));

    // An update needs exactly one stored article with this id and a modification date; with
    // several matches nothing is changed.
    if (matches.size() == 1 && changed) {
      if (auto* stored = qobject_cast<Item*>(context.existingObject(matches.front()->objectId)))
        updateArticle(stored, content, summaryText, *changed);
    }
    // A JSON Feed article is never created twice, whatever its dates say.
    if (!matches.empty()) continue;
    createArticle(*guid, item, date, changed, content, summaryText, feedAddress);
  }

  storeFeedDate(newestDate, lastModified);
  completeDownload();
}

void SyncJSONFeedOperation::updateArticle(Item* article, const QString& content, const QString& summary,
                                          const QDateTime& changed) {
  const std::optional<QDateTime> date = article->date();
  // Only a modification later than the stored date counts, and identical text changes nothing.
  if (!date || *date >= changed) return;
  if (article->content().value_or(QString()) == content) return;
  // The first change keeps the article's earlier date in previous; later changes leave it as it
  // is.
  article->setPrevious(article->previous() ? article->previous() : date);
  article->setDate(changed);
  article->setContent(content);
  // The new text goes up with the next upload; `modified` stays, as it dates a
  // change of the article's state, which another machine's may be later than.
  const std::optional<qint64> sync = article->sync();
  // Sync is reset to 0 only from a non-negative value; a missing or negative value is kept.
  if (sync && *sync >= 0) article->setSync(0);
  // The summary is written only when it differs.
  if (article->summary() != std::optional<QString>(summary)) article->setSummary(summary);
  noteArticleWritten(article, true);
}

void SyncJSONFeedOperation::createArticle(const QString& guid, const QJsonObject& item, const QDateTime& date,
                                          const std::optional<QDateTime>& changed, const QString& content,
                                          const QString& summary, const QString& feedAddress) {
  auto* article = managedObjectContext()->insertNewObject<Item>(Item::entity());
  if (!article) return;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  article->setCreated(now);
  article->setModified(now);
  article->setGuid(guid);
  article->setIdentifier(articleIdentifier(guid));
  // A modification more than an hour after publication becomes the article's date, with the
  // publication date kept as previous: published at 10:00 and changed at 11:30 it is dated 11:30;
  // changed at 10:45 it stays at 10:00.
  if (changed && changed->addSecs(-3600) > date) {
    article->setDate(movedToToday(*changed, now));
    article->setPrevious(date);
  } else {
    article->setDate(movedToToday(date, now));
  }
  article->setType(kArticleTypeJsonFeed);

  std::optional<QString> title = storedTextOf(item, QLatin1String("title"));
  // Only a title containing '&' is decoded from HTML into plain text.
  if (title && title->contains(u'&'))
    title = FeedTextRules::withoutControlCharacters(htmlDecodedPlainText(*title));
  article->setTitle(FeedItemLimits::cappedText(title.value_or(QStringLiteral("No title"))));
  // The sync state follows the publication date, even when the modification became the article's
  // date.
  article->setSync(syncStateForArticle(movedToToday(date, now)));
  if (std::optional<QString> author = FeedItemLimits::cappedText(authorOf(item))) article->setAuthor(author);
  article->setContent(content);
  article->setSummary(summary);
  if (std::optional<QString> link = FeedItemLimits::boundedAddress(storedTextOf(item, QLatin1String("url"))))
    article->setLink(link);
  if (std::optional<QString> related =
          FeedItemLimits::boundedAddress(storedTextOf(item, QLatin1String("external_url"))))
    article->setRelated(related);
  // The poster is the item's image, else its banner image.
  std::optional<QString> poster = storedTextOf(item, QLatin1String("image"));
  if (!poster) poster = storedTextOf(item, QLatin1String("banner_image"));
  if (poster) article->setPoster(poster);

  const QJsonValue attachments = item.value(QLatin1String("attachments"));
  // With an attachments array the media come from it alone; otherwise a non-empty poster is stored
  // as the only medium.
  if (attachments.isArray()) {
    addAttachments(article, attachments.toArray(), feedAddress);
  } else if (poster && !poster->isEmpty()) {
    auto* media = managedObjectContext()->insertNewObject<Media>(Media::entity());
    if (media) {
      media->setUrl(poster);
      media->setEmbedded(false);
      media->setMediaItem(article);
    }
  }
  // The article joins its feed only after all its fields and media are set.
  article->setItemChannel(channel());
  noteArticleWritten(article, false);
}

void SyncJSONFeedOperation::addAttachments(Item* article, const QJsonArray& attachments,
                                           const QString& feedAddress) {
  ManagedObjectContext& context = *managedObjectContext();
  for (const QJsonValue& value : attachments) {
    if (!value.isObject()) continue;
    const QJsonObject attachment = value.toObject();
    const std::optional<QString> url = storedTextOf(attachment, QLatin1String("url"));
    if (!url || url->isEmpty()) continue;

    QString address = *url;
    // A protocol-relative address is given the http scheme, whatever the feed's own scheme.
    if (address.startsWith(QLatin1String("//"))) {
      address = QStringLiteral("http:") + address;
    } else if (address.startsWith(u'/')) {
      const QString base = article->link().value_or(channel()->website().value_or(feedAddress));
      const QUrl baseUrl(base);
      // A root-relative address resolves against the article's link, else the feed's website, else
      // the feed address; without a usable base it stays as written, and a failed resolution skips
      // the attachment.
      if (!base.isEmpty() && baseUrl.isValid()) {
        const QUrl resolved = baseUrl.resolved(QUrl(address));
        if (!resolved.isValid()) continue;
        address = resolved.toString();
      }
    }
    auto* media = context.insertNewObject<Media>(Media::entity());
    if (!media) continue;
    media->setUrl(address);
    media->setType(storedTextOf(attachment, QLatin1String("mime_type")));
    media->setTitle(storedTextOf(attachment, QLatin1String("title")));
    media->setEmbedded(false);
    media->setMediaItem(article);
    // The size is read from the address as the feed wrote it, before any resolution.
    applySizeFromAddress(media, *url);
  }

  // An image or banner image given by the item keeps its place as poster.
  if (article->poster()) return;
  const std::vector<Media*> medias = article->itemMedias();
  if (medias.empty()) return;
  const std::optional<QString> type = medias.front()->type();
  const QString lowerType = type.value_or(QString()).toLower();
  // Otherwise the first of the article's media becomes the poster when its type is missing or, in
  // any letter case, neither audio nor video.
  if (!type ||
      (!lowerType.startsWith(QLatin1String("audio")) && !lowerType.startsWith(QLatin1String("video"))))
    article->setPoster(medias.front()->url());
}

}  // namespace tidewell
