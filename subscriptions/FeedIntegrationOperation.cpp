#include "subscriptions/FeedIntegrationOperation.h"

#include "mutations/MutationAddFeedOperation.h"
#include "parsing/FeedChecker.h"
#include "parsing/OPMLParser.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/FeedDownloadErrors.h"
#include "refresh/FreshDownloads.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "refresh/SyncDownloadOperation.h"
#include "refresh/SyncJSONFeedOperation.h"
#include "refresh/SyncManager.h"
#include "sources/ClientError.h"
#include "sources/MastodonCommon.h"
#include "store/AddressFunctions.h"
#include "store/AddressRedaction.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "store/TextFunctions.h"
#include "subscriptions/AddressAnalysis.h"

#include <QRegularExpression>

namespace tidewell {

// One entry's state, shared by its fetch or lookup and its insertion.
struct FeedIntegrationOperation::Entry {
  std::shared_ptr<OPMLItem> item;
  // The entry's address, a "feed:" form already turned into the web address it names.
  QString url;
  int index = 0;
  QString kind = QStringLiteral("rss");
  std::optional<QString> title;
  // The entry's fetch, while it runs; guarded by the operation's mutex.
  std::shared_ptr<UrlSessionTask> task;
  bool fetchEnded = false;
  // What the fetch brought, until the new feed's first download has read it.
  struct DownloadedReply {
    UrlResponse response;
    QByteArray body;
  };
  std::optional<DownloadedReply> reply;
  // Why the feed is added without its first download, for the sidebar's mark.
  std::optional<QString> downloadError;

  QString address() const { return url; }
  // For the log: the address without any user name or password it may carry.
  QString shownAddress() const { return redactedAddress(QUrl(address())); }
  QString shownTitle() const { return title.value_or(QString()); }
};

namespace {

bool isMastodonHandle(const QString& address) {
  return address.startsWith(QLatin1Char('@')) && address.split(QLatin1Char('@')).size() == 3;
}

// The web address a "feed:" link names, as other programs write them into their
// lists; any other address as it stands.
QString webFormOf(const QString& address) {
  const QString lower = address.toLower();
  if (!lower.startsWith(QLatin1String("feed:")) && !lower.startsWith(QLatin1String("feed-tidewell:")))
    return address;
  return AddressAnalysis::normaliseHandedOverAddress(address);
}

// Only the web's schemes name feeds: "file:", "javascript:", "data:", a path
// without any scheme and the like are neither fetched nor stored.
bool isWebAddress(const QString& address) {
  static const QRegularExpression scheme(QStringLiteral("^https?://"),
                                         QRegularExpression::CaseInsensitiveOption);
  return scheme.match(address).hasMatch();
}

const QString notAWebAddress = QStringLiteral("not a web address");
const QString noAddress = QStringLiteral("no address");
const QString notAValidAddress = QStringLiteral("not a valid address");
const QString servesNoFeed = QStringLiteral("the address leads to no feed");
const QString noReadableData = QStringLiteral("the server sent nothing readable");
const QString namesNoTitle = QStringLiteral("the feed names no title");
const QString notAnsweredInTime = QStringLiteral("the server did not answer in time");

// A JSON Feed is an object that names its format's version address; any other feed
// is RSS, RDF or Atom, as the refresh checks it. A web page, a picture or an error
// page is no feed.
bool isFeedDocument(const QByteArray& body, bool* json) {
  *json = body.trimmed().startsWith('{') && body.contains("jsonfeed.org/version");
  if (*json) return true;
  return FeedChecker(Settings::shared().defaultAutoCorrectInvalidFeeds()).check(body).feedFormat !=
         FeedFormat::unidentified;
}

qsizetype countChannels(ManagedObjectContext& context, const QString& url, bool* failed) {
  FetchRequest request(Channel::entity(), Predicate::fromFormat(QStringLiteral("url == %@"), {url}));
  request.includesPendingChanges = true;
  StoreError error;
  const auto found = context.fetch(request, &error);
  *failed = !error.message.isEmpty();
  return static_cast<qsizetype>(found.size());
}

}  // namespace

FeedIntegrationOperation::FeedIntegrationOperation(QString opml)
    : opml_(std::move(opml)), saveTimer_(std::make_unique<OneShotTimer>()) {}

double FeedIntegrationOperation::fetchTimeoutSeconds() {
  return double(SyncDownloadManagerOperation::watchdogSeconds(1));
}

FeedIntegrationOperation::~FeedIntegrationOperation() = default;

std::optional<Error> FeedIntegrationOperation::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void FeedIntegrationOperation::logFeed(const QString& line) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(line);
}

void FeedIntegrationOperation::start() {
  if (!beginExecution()) return;
  std::optional<std::vector<std::shared_ptr<OPMLItem>>> items;
  std::optional<ParserError> failure;
  OPMLParser parser(opml_);
  parser.withCallback([&](const std::vector<std::shared_ptr<OPMLItem>>& parsed) { items = parsed; })
      .withOnFailure([&](const ParserError& error) { failure = error; })
      .main();
  if (!items) {
    const ParserError reason = failure.value_or(OPMLParser::notOPMLError());
    Error error(reason.domain, reason.code, reason.localizedDescription);
    {
      std::lock_guard lock(mutex_);
      error_ = error;
    }
    finish(error);
    return;
  }
  for (const std::shared_ptr<OPMLItem>& refused : parser.refusedItems())
    skip(*refused, refused->xmlURL ? notAValidAddress : noAddress);
  auto self = std::static_pointer_cast<FeedIntegrationOperation>(shared_from_this());
  managedObjectContext()->perform([self, items = std::move(*items)] { self->walk(items); });
}

void FeedIntegrationOperation::cancel() {
  SyncOperation::cancel();
  std::vector<std::shared_ptr<UrlSessionTask>> running;
  {
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Entry>& entry : runningEntries_)
      if (entry->task) running.push_back(entry->task);
  }
  // The running fetches and downloads end through their completions, which count
  // them off.
  for (const std::shared_ptr<UrlSessionTask>& task : running) task->cancel();
  downloads_.cancelAllOperations();
  startDownloads();
  dropWaitingFetches();
}

void FeedIntegrationOperation::dropWaitingFetches() {
  std::deque<std::shared_ptr<Entry>> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(waitingFetches_);
  }
  for (size_t dropped = 0; dropped < waiting.size(); ++dropped) workEnded();
}

void FeedIntegrationOperation::walk(const std::vector<std::shared_ptr<OPMLItem>>& items) {
  for (size_t index = 0; index < items.size(); ++index) {
    if (isCancelled()) break;
    importItem(items[index], static_cast<int>(index));
  }
  // A cancel during the walk may have come before the entry it was on was queued.
  if (isCancelled()) dropWaitingFetches();
  qint64 toDo = 0;
  {
    std::lock_guard lock(mutex_);
    toDo = entriesToDo_;
  }
  if (toDo > 0) postProgress(0, toDo);
  startFetches();
  workEnded();
}

void FeedIntegrationOperation::importItem(const std::shared_ptr<OPMLItem>& item, int index) {
  if (!item->category) return;
  if (!item->xmlURL || item->xmlURL->isEmpty()) return skip(*item, noAddress);
  const QString address = webFormOf(*item->xmlURL);
  if (address.size() > kMaximumAddressLength) return skip(*item, QStringLiteral("address too long"));
  const bool mastodon = isMastodonHandle(address);
  // Anything else (a path, a script, a bare word) would be stored as a feed that can
  // never be read.
  if (!mastodon && !isWebAddress(address)) return skip(*item, notAWebAddress);
  // The address index keeps this look-up as cheap for the last entry of a long
  // list as for the first.
  bool failed = false;
  if (countChannels(*managedObjectContext(), address, &failed) > 0 && !failed) return;

  auto entry = std::make_shared<Entry>();
  entry->item = item;
  entry->url = address;
  entry->index = index;
  if (item->title) entry->title = htmlDecodedPlainText(*item->title);

  if (mastodon) {
    entry->kind = QStringLiteral("mastodon");
    {
      std::lock_guard lock(mutex_);
      ++outstanding_;
      ++entriesToDo_;
    }
    lookupMastodonAccount(entry);
    return;
  }
  if (address.toLower().contains(QLatin1String("json"))) entry->kind = QStringLiteral("json");
  const QUrl url(QString(address).replace(QStringLiteral("&amp;"), QStringLiteral("&")), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) {
    logFeed(QStringLiteral("Could not add feed ") + item->title.value_or(QString()) +
            QStringLiteral(" with link ") + entry->shownAddress());
    return skip(*item, notAWebAddress);
  }
  std::lock_guard lock(mutex_);
  waitingFetches_.push_back(entry);
  ++outstanding_;
  ++entriesToDo_;
}

void FeedIntegrationOperation::skip(const OPMLItem& item, const QString& reason) {
  logFeed(QStringLiteral("Could not add feed ") + item.title.value_or(QString()) + QStringLiteral(": ") +
          reason);
  std::lock_guard lock(mutex_);
  skipped_.push_back({item.title.value_or(QString()), item.xmlURL.value_or(QString()), reason});
}

std::vector<FeedIntegrationOperation::SkippedEntry> FeedIntegrationOperation::skippedEntries() const {
  std::lock_guard lock(mutex_);
  return skipped_;
}

void FeedIntegrationOperation::startFetches() {
  auto self = std::static_pointer_cast<FeedIntegrationOperation>(shared_from_this());
  UrlSession& session = session_ ? *session_ : UrlSession::shared();
  for (;;) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard lock(mutex_);
      if (isCancelled() || waitingFetches_.empty() || runningFetches_ >= kMaximumConcurrentFetches ||
          runningFetches_ + unsettled_ >= kMaximumUnsettledFeeds)
        return;
      entry = waitingFetches_.front();
      waitingFetches_.pop_front();
      runningEntries_.push_back(entry);
      ++runningFetches_;
    }
    UrlRequest request(QUrl(entry->address().replace(QStringLiteral("&amp;"), QStringLiteral("&"))));
    request.setTimeoutInterval(fetchTimeoutSeconds());
    std::shared_ptr<UrlSessionTask> task =
        session.dataTask(request, [self, entry](const UrlResponse& response, const QByteArray& body,
                                                const std::optional<NetError>& error) {
          if (!self->isCancelled()) {
            std::optional<Error> failure;
            if (error) failure = Error::from(*error);
            self->handleFeedResponse(entry, response, body, failure);
            self->entryDone();
          }
          {
            std::lock_guard lock(self->mutex_);
            --self->runningFetches_;
            entry->fetchEnded = true;
            entry->task.reset();
            std::erase(self->runningEntries_, entry);
          }
          self->startFetches();
          self->workEnded();
        });
    bool cancelledMeanwhile = false;
    {
      std::lock_guard lock(mutex_);
      if (!entry->fetchEnded) entry->task = task;
      cancelledMeanwhile = isCancelled();
    }
    // A cancel that came while the request was being made did not reach it.
    if (cancelledMeanwhile) task->cancel();
  }
}

void FeedIntegrationOperation::handleFeedResponse(const std::shared_ptr<Entry>& entry,
                                                  const UrlResponse& response, const QByteArray& body,
                                                  const std::optional<Error>& error) {
  const int status = response.isValid() ? response.statusCode() : 0;
  const QString about = QStringLiteral(" for feed ") + entry->shownTitle() + QStringLiteral(" with link ") +
                        entry->shownAddress();
  const OPMLItem& item = *entry->item;
  if (status == 0) {
    if (!error) return;
    const bool timedOut = error->code == int(NetError::Code::TimedOut);
    static const QList<int> transient = {-1001, -1005, -1009};
    if (entry->title && !entry->title->isEmpty() && transient.contains(error->code)) {
      logFeed(QStringLiteral("Adding feed, despite error ") + error->localizedDescription + about);
      // The feed is added all the same, marked as a refresh marks a feed it could not reach.
      entry->downloadError = timedOut ? FeedDownloadErrors::notAnsweredInTime() : error->localizedDescription;
      insertChannel(entry);
      return;
    }
    logFeed(QStringLiteral("Received error ") + error->localizedDescription + about);
    skip(item, timedOut ? notAnsweredInTime
                        : QStringLiteral("the server could not be reached: ") + error->localizedDescription);
    return;
  }
  if (status != 200) {
    logFeed(QStringLiteral("Received statuscode ") + QString::number(status) + about);
    skip(item, QStringLiteral("the server answered with status %1").arg(status));
    return;
  }
  QString text = QString::fromUtf8(body);
  if (body.isEmpty() || (text.contains(QChar::ReplacementCharacter) && !body.contains("\xEF\xBF\xBD"))) {
    logFeed(QStringLiteral("Received no or invalid data") + about);
    skip(item, noReadableData);
    return;
  }
  bool json = false;
  if (!isFeedDocument(body, &json)) {
    logFeed(QStringLiteral("Received no feed") + about);
    skip(item, servesNoFeed);
    return;
  }
  // What the server sent decides how the feed is read, whatever its address says.
  entry->kind = json ? QStringLiteral("json") : QStringLiteral("rss");
  text = text.trimmed();
  if (!entry->title || entry->title->isEmpty()) {
    if (auto title = extractTitle(text, entry->kind == QLatin1String("json"))) entry->title = *title;
  }
  if (!entry->title) {
    logFeed(QStringLiteral("Could not find title for feed with link ") + entry->shownAddress());
    skip(item, namesNoTitle);
    return;
  }
  entry->reply = Entry::DownloadedReply{response, body};
  insertChannel(entry);
}

std::optional<QString> FeedIntegrationOperation::extractTitle(const QString& text, bool json) {
  const QString content = text.trimmed();
  if (content.isEmpty()) return std::nullopt;
  // The text between the first `open` and the next `close` after it.
  auto between = [&content](const QString& open, const QString& close,
                            qsizetype from) -> std::optional<QString> {
    const qsizetype start = content.indexOf(open, from);
    if (start < 0) return std::nullopt;
    const qsizetype begin = start + open.size();
    const qsizetype end = content.indexOf(close, begin);
    if (end <= begin) return std::nullopt;
    return content.mid(begin, end - begin);
  };
  std::optional<QString> found;
  if (json) {
    found = between(QStringLiteral("\"title\": \""), QStringLiteral("\""), 0);
    if (!found) found = between(QStringLiteral("\"title\" : \""), QStringLiteral("\""), 0);
    if (!found) return std::nullopt;
    return htmlDecodedPlainText(*found);
  }
  if (content.contains(QLatin1String("<title>"))) {
    found = between(QStringLiteral("<title>"), QStringLiteral("</title>"), 0);
  } else if (const qsizetype open = content.indexOf(QLatin1String("<title ")); open >= 0) {
    const qsizetype tagEnd = content.indexOf(QLatin1Char('>'), open);
    if (tagEnd >= 0) found = between(QStringLiteral(">"), QStringLiteral("</title>"), tagEnd);
  }
  if (!found) return std::nullopt;
  return htmlDecodedPlainText(found->remove(QStringLiteral("<![CDATA[")).remove(QStringLiteral("]]>")));
}

void FeedIntegrationOperation::lookupMastodonAccount(const std::shared_ptr<Entry>& entry) {
  auto self = std::static_pointer_cast<FeedIntegrationOperation>(shared_from_this());
  MastodonCommon& mastodon = mastodon_ ? *mastodon_ : MastodonCommon::shared();
  mastodon.lookupAccount(
      entry->address(), std::nullopt, [self, entry](ClientResult<MastodonCommon::Candidate> result) {
        self->entryDone();
        if (!result) {
          logFeed(QStringLiteral("Import OPML error: ") + clientErrorMessage(result.error()));
          self->skip(*entry->item, QStringLiteral("the account could not be looked up: ") +
                                       clientErrorMessage(result.error()));
          self->workEnded();
          return;
        }
        const MastodonCommon::Candidate candidate = result.value();
        if (!candidate) {
          self->skip(*entry->item, QStringLiteral("no such account"));
          self->workEnded();
          return;
        }
        // The folder is named by its title in the file; the new feed needs its guid, so
        // the folder is found (or made) here rather than made again under that name.
        self->managedObjectContext()->perform([self, entry, candidate] {
          ManagedObjectContext& context = *self->managedObjectContext();
          Category* folder = StorageCommon::findOrCreateCategory(context, *entry->item->category, true,
                                                                 entry->item->categoryOrder, false);
          const QString guid = folder ? folder->guid().value_or(QString()) : QString();
          if (folder) context.save();
          if (!guid.isEmpty()) {
            std::optional<QString> summary;
            if (candidate->feedDescription()) summary = htmlDecodedPlainText(*candidate->feedDescription());
            SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationAddFeedOperation>(
                candidate->feedTitle(), candidate->feedUrl(), summary.value_or(QString()), guid,
                candidate->feedIconUrl(), candidate->feedWebsite(), FeedType::mastodon, false,
                candidate->server(), candidate->id()));
          }
          self->workEnded();
        });
      });
}

void FeedIntegrationOperation::insertChannel(const std::shared_ptr<Entry>& entry) {
  {
    std::lock_guard lock(mutex_);
    ++outstanding_;
    ++unsettled_;
  }
  auto self = std::static_pointer_cast<FeedIntegrationOperation>(shared_from_this());
  managedObjectContext()->perform([self, entry] {
    if (self->isCancelled()) {
      self->settled();
      self->workEnded();
      return;
    }
    ManagedObjectContext& context = *self->managedObjectContext();
    bool failed = false;
    const QString url = entry->address();
    // Counts the unsaved rows too, so an address listed twice is stored once.
    if (countChannels(context, url, &failed) != 0 || failed) {
      self->settled();
      self->workEnded();
      return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto* channel = context.insertNewObject<Channel>(Channel::entity());
    channel->setCreated(now);
    channel->setModified(now);
    channel->setSummary(entry->item->summary);
    channel->setTitle(entry->title);
    channel->setUrl(url);
    channel->setWebsite(entry->item->htmlUrl);
    channel->setSystem(false);
    channel->setSmart(false);
    channel->setSync(-1);
    channel->setPosition(entry->index);
    channel->setType(entry->kind);
    channel->setGuid(md5Hex(url));
    channel->setChannelCategory(StorageCommon::findOrCreateCategory(context, *entry->item->category, true,
                                                                    entry->item->categoryOrder, false));
    if (entry->downloadError)
      FeedDownloadErrors::shared().setError(channel->objectID(), *entry->downloadError);
    if (!self->mergeFirstDownload(entry, channel)) self->settled();
    ++self->created_;
    if (self->created_ % kSaveEvery == 0) context.save();
    self->scheduleSave();
    self->workEnded();
  });
}

// On the context's queue. The download merges into this context and leaves the
// saving to the import, which saves once for many feeds.
bool FeedIntegrationOperation::mergeFirstDownload(const std::shared_ptr<Entry>& entry, Channel* channel) {
  if (!entry->reply || SyncDownloadManagerOperation::isRedditListing(entry->address())) return false;
  const QDateTime startDate = StorageCommon::removalCutoffDate();
  std::shared_ptr<SyncDownloadBaseOperation> download;
  if (entry->kind == QLatin1String("json"))
    download = std::make_shared<SyncJSONFeedOperation>(channel, startDate, UpdatePolicy::never);
  else
    download = std::make_shared<SyncDownloadOperation>(channel, startDate, UpdatePolicy::never);
  download->setManagedObjectContext(contextReference(), networkTasks());
  download->setDownloadedReply(entry->reply->response, entry->reply->body);
  entry->reply.reset();
  auto self = std::static_pointer_cast<FeedIntegrationOperation>(shared_from_this());
  const QString feed = channel->guid().value_or(QString());
  download->setCompletionBlock([self, feed] {
    {
      std::lock_guard lock(self->mutex_);
      --self->queuedDownloads_;
    }
    // This download is the feed's first refresh; the refresh after the import spares it.
    if (!self->isCancelled()) {
      FreshDownloads::shared().record(feed, QDateTime::currentDateTimeUtc());
      self->scheduleSave();
    }
    self->startDownloads();
    self->settled();
    self->workEnded();
  });
  {
    std::lock_guard lock(mutex_);
    waitingDownloads_.push_back(download);
    ++outstanding_;
  }
  startDownloads();
  return true;
}

void FeedIntegrationOperation::settled() {
  {
    std::lock_guard lock(mutex_);
    --unsettled_;
  }
  startFetches();
}

// The queue looks through everything it holds each time one of its operations
// ends, so it is handed only a few downloads at a time: with every new feed's
// download queued at once, a large import spent its time in those walks.
void FeedIntegrationOperation::startDownloads() {
  for (;;) {
    std::shared_ptr<SyncDownloadBaseOperation> download;
    std::deque<std::shared_ptr<SyncDownloadBaseOperation>> dropped;
    {
      std::lock_guard lock(mutex_);
      if (isCancelled()) {
        dropped.swap(waitingDownloads_);
      } else {
        if (waitingDownloads_.empty() || queuedDownloads_ >= kMaximumQueuedDownloads) return;
        download = waitingDownloads_.front();
        waitingDownloads_.pop_front();
        ++queuedDownloads_;
      }
    }
    if (!download) {
      // After a cancel the downloads not handed over yet are counted off unrun.
      for (size_t count = 0; count < dropped.size(); ++count) {
        settled();
        workEnded();
      }
      return;
    }
    downloads_.addOperation(download);
    // A cancel that came while it was being handed over did not reach it.
    if (isCancelled()) download->cancel();
  }
}

void FeedIntegrationOperation::workEnded() {
  {
    std::lock_guard lock(mutex_);
    if (--outstanding_ > 0) return;
  }
  auto self = std::static_pointer_cast<FeedIntegrationOperation>(shared_from_this());
  managedObjectContext()->perform([self] { self->complete(); });
}

void FeedIntegrationOperation::entryDone() {
  qint64 done = 0;
  qint64 total = 0;
  {
    std::lock_guard lock(mutex_);
    done = ++entriesDone_;
    total = entriesToDo_;
    // A long list is announced in steps of a hundredth, so the window is not kept busy.
    if (done < total && done - entriesAnnounced_ < std::max<qint64>(1, total / 100)) return;
    entriesAnnounced_ = done;
  }
  postProgress(done, total);
}

void FeedIntegrationOperation::postProgress(qint64 done, qint64 total) {
  const QString text = QStringLiteral("Importing subscriptions… %1 of %2").arg(done).arg(total);
  MainQueue::async(
      [text] { NotificationCenter::defaultCenter().post(NotificationName::importProgress, text); });
}

void FeedIntegrationOperation::scheduleSave() {
  {
    std::lock_guard lock(mutex_);
    if (std::exchange(saveScheduled_, true)) return;
  }
  auto self = std::static_pointer_cast<FeedIntegrationOperation>(shared_from_this());
  saveTimer_->schedule(kShowFeedsMilliseconds, 0,
                       [self] { self->managedObjectContext()->perform([self] { self->saveAddedFeeds(); }); });
}

// On the context's queue. A failed save is left to the last one, which reports it.
// The feeds a periodic save stored since the last announcement are announced too.
void FeedIntegrationOperation::saveAddedFeeds() {
  {
    std::lock_guard lock(mutex_);
    saveScheduled_ = false;
  }
  ManagedObjectContext& context = *managedObjectContext();
  if (isFinished() || (context.hasChanges() && context.save())) return;
  MainQueue::async([] {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(NotificationName::feedsUpdated);
    center.post(NotificationName::itemsUpdated);
  });
}

void FeedIntegrationOperation::complete() {
  saveTimer_->cancel();
  MainQueue::async(
      [] { NotificationCenter::defaultCenter().post(NotificationName::importProgress, QString()); });
  if (const std::optional<StoreError> failure = managedObjectContext()->save()) {
    finish(Error(QStringLiteral("CoreDataStackManager"), failure->codeValue(), failure->message));
    return;
  }
  // Posted once everything is stored, so that a list refreshed by it shows every feed.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  MainQueue::async([&center] {
    center.post(NotificationName::feedsUpdated);
    center.post(NotificationName::itemsUpdated);
  });
  finish();
}

}  // namespace tidewell
