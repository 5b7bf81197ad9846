/*
 * Refreshes one Reddit listing feed. start hops to the object context's queue, loadListing builds
 * the JSON address and starts one GET, and handleListingResponse screens the answer, decodes it
 * and registers every post name as a new guid. It then queues mergeListing back on the context's
 * queue, which inserts or updates articles and writes the body digest into the feed's `latest`.
 * Only task_ is shared between threads, guarded by taskMutex_, so that cancel can stop a request
 * still in flight.
 */
#include "sources/SyncRedditFeedOperation.h"

#include "platform/net/NetError.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "sources/NetworkJson.h"
#include "sources/RedditPostArticle.h"
#include "sources/RedditRoot.h"
#include "sources/SourceHosts.h"
#include "store/AddressRedaction.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "store/ViewState.h"

#include <QCryptographicHash>
#include <QTimeZone>

namespace tidewell {

namespace {

const QString pageSize = QStringLiteral("limit=20000");

std::optional<QUrl> parsedWebAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
    return std::nullopt;
  return url;
}

// Answers that say the listing is gone, refused or failing are worth a log line, so
// that a feed that stopped working can be found.
void logUnusableStatus(int statusCode, const QUrl& url) {
  // 404, 410, 429 and any 5xx are logged. Other non-200 codes, such as 304 or 403, end the run
  // without a line.
  const bool unusable = statusCode == 404 || statusCode == 410 || statusCode == 429 || statusCode >= 500;
  if (!unusable || !Settings::shared().defaultEnableLogging()) return;
  StorageCommon::log(QStringLiteral("Reddit answered HTTP %1: %2").arg(statusCode).arg(redactedAddress(url)));
}

Error decodingError(const JsonDecodeError& error) {
  // The key path and detail of the decoding failure travel in the error's user info, so the caller
  // sees which field broke.
  return Error(JsonDecodeError::domain, error.code, error.localizedDescription(),
               {{QStringLiteral("keyPath"), error.keyPath}, {QStringLiteral("detail"), error.detail}});
}

bool isUsablePost(const RedditChildData& entry) {
  if (!entry.data) return false;
  const RedditListing& post = *entry.data;
  // A post missing any of these four fields is skipped whole rather than stored half-filled.
  return post.created && post.name && post.title && post.url;
}

}  // namespace

SyncRedditFeedOperation::SyncRedditFeedOperation(Channel* channel, QDateTime startDate,
                                                 UpdatePolicy updatePolicy)
    : SyncDownloadBaseOperation(channel, std::move(startDate), updatePolicy) {}

SyncRedditFeedOperation::~SyncRedditFeedOperation() = default;

void SyncRedditFeedOperation::start() {
  // A false answer means the operation must not run, for example because it is already finished.
  if (!beginExecution()) return;
  auto self = std::static_pointer_cast<SyncRedditFeedOperation>(shared_from_this());
  managedObjectContext()->perform([self] { self->loadListing(); });
}

void SyncRedditFeedOperation::cancel() {
  std::shared_ptr<UrlSessionTask> task;
  {
    std::lock_guard lock(taskMutex_);
    task = task_;
  }
  // The task is copied under the lock and cancelled outside it, because the completion handler
  // takes the same mutex to clear task_.
  if (task) task->cancel();
  SyncDownloadBaseOperation::cancel();
}

std::optional<QUrl> SyncRedditFeedOperation::listingURL(const QString& feedAddress) {
  QString address = feedAddress;
  // Every ".rss" is replaced, so "…/r/news/.rss" becomes "…/r/news/.json", and "search.xml"
  // becomes "search.json".
  address.replace(QLatin1String(".rss"), QLatin1String(".json"));
  address.replace(QLatin1String("search.xml"), QLatin1String("search.json"));
  const std::optional<QUrl> url = parsedWebAddress(address);
  if (!url) return std::nullopt;
  const QString text = url->toString(QUrl::FullyEncoded);
  if (!text.contains(u'?')) {
    // With no query at all the page size becomes the query: "…/r/news/.json?limit=20000". If the
    // longer text fails to parse, the unpaged address is kept.
    if (std::optional<QUrl> paged = parsedWebAddress(text + u'?' + pageSize)) return paged;
  }
  // A search address already carrying a query gets the page size added with "&", unless it names a
  // limit of its own. Any other address that has a query is left as it is.
  if (text.contains(QLatin1String("search.json?")) && !text.contains(QLatin1String("limit="))) {
    if (std::optional<QUrl> paged = parsedWebAddress(text + u'&' + pageSize)) return paged;
  }
  return url;
}

QString SyncRedditFeedOperation::bodyDigest(const QByteArray& body) {
  // The prefix followed by 64 hex digits of the SHA-256 of the raw body, so only a byte-identical
  // answer gives the same text.
  return QString(redditDigestPrefix) +
         QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}

void SyncRedditFeedOperation::loadListing() {
  if (isFinished()) return;  // cancelled while waiting for the context
  const std::optional<QString> feedAddress = channel()->url();
  const std::optional<QUrl> url = feedAddress ? listingURL(*feedAddress) : std::nullopt;
  // A feed with no address, or one that is not http(s) with a host, ends without an error.
  if (!url) {
    finish();
    return;
  }
  UrlRequest request(*url);
  request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  request.setTimeoutInterval(60);
  request.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");

  // A session set through setSession is used, otherwise the shared one.
  UrlSession& session = session_ ? *session_ : UrlSession::shared();
  auto self = std::static_pointer_cast<SyncRedditFeedOperation>(shared_from_this());
  std::shared_ptr<UrlSessionTask> task =
      session.dataTask(request, [self, url = *url](const UrlResponse& response, const QByteArray& body,
                                                   const std::optional<NetError>& error) {
        self->handleListingResponse(response, body, error, url);
        std::lock_guard lock(self->taskMutex_);
        self->task_.reset();
      });
  std::lock_guard lock(taskMutex_);
  // If cancel ran while the request was being built, the task is not kept.
  if (!isFinished()) task_ = std::move(task);
}

void SyncRedditFeedOperation::handleListingResponse(const UrlResponse& response, const QByteArray& body,
                                                    const std::optional<NetError>& error, const QUrl& url) {
  // Checks run in order: cancellation, transport error, status, empty body, then decoding. Only a
  // transport or decoding failure finishes with an error.
  if (isCancelled()) return finish();
  if (error) return finish(Error::from(*error));
  if (response.statusCode() != 200) {
    logUnusableStatus(response.statusCode(), url);
    return finish();
  }
  if (body.isEmpty()) return finish();

  JsonDecodeResult<RedditRoot> root = RedditRoot::decode(body);
  if (!root) {
    const Error failure = decodingError(root.error());
    if (Settings::shared().defaultEnableLogging())
      StorageCommon::log(QStringLiteral("Reddit answer not readable: ") + redactedAddress(url));
    return finish(failure);
  }
  // A well-formed answer without data or children is treated as an empty listing.
  if (!root->data || !root->data->children) return finish();

  auto children =
      std::make_shared<const std::vector<RedditChildData>>(std::move(*root.value().data->children));
  for (const RedditChildData& entry : *children) {
    // Names are registered here, before the merge is queued, so mergeListing can tell a post's
    // first occurrence in this answer from a repeat.
    if (entry.data && entry.data->name) addNewGuid(*entry.data->name);
  }
  auto self = std::static_pointer_cast<SyncRedditFeedOperation>(shared_from_this());
  managedObjectContext()->perform([self, body, children] {
    // The operation may have been cancelled while this block waited on the queue.
    if (self->isFinished()) return;
    self->mergeListing(body, *children);
  });
}

void SyncRedditFeedOperation::mergeListing(const QByteArray& body,
                                           const std::vector<RedditChildData>& children) {
  const QString digest = bodyDigest(body);
  if (channel()->latest() == digest) {
    finish();  // the answer of the last merge, byte for byte
    return;
  }
  ManagedObjectContext& context = *managedObjectContext();
  // newestDate starts from the feed's own date, or the given start date if the feed has none. It
  // is taken before raiseStartDateToFeedDate runs.
  QDateTime newestDate = channel()->date().value_or(startDate());
  raiseStartDateToFeedDate();

  for (const RedditChildData& entry : children) {
    if (!isUsablePost(entry)) continue;
    const RedditListing& post = *entry.data;
    const QString& name = *post.name;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime date = RedditPostArticle::postDate(post);
    // Only posts strictly after the cut-off count. A post already stored still advances
    // newestDate.
    if (!(startDate() < date)) continue;
    if (date > newestDate) newestDate = date;
    if (!items()) {
      finish();
      // Returning here leaves `latest` unwritten, so the same answer is merged again next time.
      return;
    }
    const std::vector<const ItemReference*> stored = references(name);
    // The stored references are read first. A repeat in this answer finds its name already removed
    // and is skipped.
    if (!hasNewGuid(name)) continue;  // the same post earlier in this answer
    removeNewGuid(name);

    const QString content = RedditPostArticle::contentText(post);
    const QString summary = RedditPostArticle::summaryText(post);
    if (stored.empty()) {
      RedditPostArticle::Inputs inputs{now, content, summary, syncStateForArticle(date),
                                       articleIdentifier(name)};
      RedditPostArticle::insert(
          context, channel(), post, inputs,
          [this, &body, &name](const QString& mediaID) { return galleryMedia(body, name, mediaID); });
    } else if (stored.size() == 1 && post.edited && post.edited->doubleStruct() &&
               content != RedditPostArticle::placeholder) {
      updateEditedPost(*stored.front(), *post.edited->doubleStruct(), content, summary);
    }
  }

  // The digest is written only after the whole answer has been looked at.
  channel()->setLatest(digest);
  const std::optional<QDateTime> feedDate = channel()->date();
  if (!feedDate || newestDate > *feedDate) {
    channel()->setDate(newestDate);
    const std::optional<qint64> sync = channel()->sync();
    // A non-negative sync value is reset to 0 and the feed stamped as modified; a negative value
    // is left alone.
    if (sync && *sync >= 0) {
      channel()->setSync(0);
      channel()->setModified(QDateTime::currentDateTimeUtc());
    }
  }
  completeDownload();
}

void SyncRedditFeedOperation::updateEditedPost(const ItemReference& reference, double edited,
                                               const QString& content, const QString& summary) {
  auto* item = qobject_cast<Item*>(managedObjectContext()->existingObject(reference.objectId));
  if (!item) return;
  const std::optional<QDateTime> date = item->date();
  if (!date) return;
  // `edited` is in seconds with a fraction: 12.5 becomes 12500 ms.
  const QDateTime editDate = QDateTime::fromMSecsSinceEpoch(qint64(edited * 1000), Qt::UTC);
  if (!(*date < editDate)) return;
  // `previous` keeps the first date the article had, so later edits do not overwrite it.
  if (!item->previous()) item->setPrevious(date);
  item->setDate(editDate);
  item->setContent(content);
  // The new text goes up with the next upload; `modified` stays, as it dates a
  // change of the article's state, which another machine's may be later than.
  const std::optional<qint64> sync = item->sync();
  if (sync && *sync >= 0) item->setSync(0);
  if (item->summary() != summary) item->setSummary(summary);
}

std::optional<FeedMedia> SyncRedditFeedOperation::galleryMedia(const QByteArray& body, const QString& name,
                                                               const QString& mediaID) {
  // The whole body is parsed untyped once, on the first gallery lookup, and reused for later
  // posts. A failed parse stores nothing, so the next lookup parses again.
  if (!gallery_) {
    JsonDecodeResult<QJsonValue> answer = parseNetworkJson(body);
    if (!answer || !answer->isObject()) return std::nullopt;
    gallery_ = answer->toObject();
  }
  return RedditPostArticle::galleryMedia(*gallery_, name, mediaID);
}

}  // namespace tidewell
