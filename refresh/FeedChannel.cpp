/*
 * Runs one conditional fetch of a feed address and turns the reply into parsed feed data or an
 * error. refresh() checks the address, builds the request with the stored entity tag and date, and
 * hands it to session(). The reply then goes through handleResponse, which sorts statuses, checks
 * the format and calls parseDocument, whose parseOnce may run a second time on a repaired body.
 * complete() is the one place where the completion runs and the refreshing flag clears. mutex_
 * guards the state that callers and the network thread share: the data, the task, the group and
 * both flags.
 */
#include "refresh/FeedChannel.h"

#include "parsing/AtomParser.h"
#include "parsing/FeedChecker.h"
#include "parsing/FeedTextRules.h"
#include "parsing/RssParser.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/text/DateFormatter.h"
#include "store/AddressRedaction.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "store/ViewState.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUrl>

namespace tidewell {

namespace {

// Formatted with GMT and the en_US locale, so weekday and month names come out in the English form
// HTTP headers use.
const QString kHttpDatePattern = QStringLiteral("EEE, dd MMM yyyy HH:mm:ss z");

// A blogging host that serves its feeds in full only to crawlers.
const QString kCrawlerExpectingHost = QStringLiteral("blogspot.com");
// Sent as the whole User-Agent value, in place of the usual one, for addresses that contain
// kCrawlerExpectingHost.
const QByteArray kCrawlerUserAgent = " like GoogleBot";

// XmlError codes that parseDocument answers with a matching repair.
constexpr int kInvalidCharacterCode = 9;
constexpr int kEntityWithoutSemicolonCode = 23;

DateFormatter& httpDateFormatter() {
  return DateFormatter::cached(kHttpDatePattern, QStringLiteral("GMT"), QStringLiteral("en_US"));
}

// A stateless decoder checks this buffer alone; any malformed UTF-8 sequence gives none instead of
// replacement characters.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// The document up to its first NUL byte, without the characters that are not UTF-8
// and without the control characters XML does not allow, which would otherwise
// cost the feed every article for one stray byte.
QByteArray withoutInvalidCharacters(const QByteArray& body) {
  // Everything from the first NUL on is dropped, so a body of "ab", NUL, "cd" keeps only "ab".
  const qsizetype nul = body.indexOf('\0');
  QString text = QString::fromUtf8(nul < 0 ? body : body.left(nul));
  // fromUtf8 turns each invalid sequence into U+FFFD, so removing those drops the bad bytes, along
  // with any U+FFFD the document itself contained.
  text.remove(QChar::ReplacementCharacter);
  return FeedTextRules::withoutControlCharacters(std::move(text)).toUtf8();
}

QString withEscapedBareAmpersands(QString text) {
  // Matches an ampersand that does not start a named, decimal or hex reference: in "a & b &amp;
  // &#38;" only the first is escaped.
  static const QRegularExpression bareAmpersand(
      QStringLiteral("&(?!\\w+;|#\\d+;|#x[\\da-f]+;)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return text.replace(bareAmpersand, QStringLiteral("&amp;"));
}

std::unique_ptr<Parser> makeParser(FeedFormat format, const QByteArray& data) {
  // Every format other than atom goes to the RSS parser, which also receives the auto-correct
  // setting.
  if (format == FeedFormat::atom) return std::make_unique<AtomParser>(data);
  return std::make_unique<RssParser>(data, Settings::shared().defaultAutoCorrectInvalidFeeds());
}

Error parserError(const XmlError& error) {
  return Error(error.domain, error.code, error.message);
}

}  // namespace

FeedChannel::FeedChannel(QString feedTitle, QString feedUrl, QDateTime previousPubDate,
                         std::optional<QString> previousEtag, int authentication)
    : feedTitle_(std::move(feedTitle)),
      feedUrl_(std::move(feedUrl)),
      previousPubDate_(std::min(previousPubDate, QDateTime::currentDateTimeUtc())),
      previousEtag_(std::move(previousEtag)),
      authentication_(authentication) {}

FeedChannel::~FeedChannel() = default;

std::shared_ptr<FeedData> FeedChannel::feedData() const {
  std::lock_guard lock(mutex_);
  return feedData_;
}

bool FeedChannel::isRefreshing() const {
  std::lock_guard lock(mutex_);
  return isRefreshing_;
}

QDateTime FeedChannel::distantPast() {
  // Year 1, January 1, UTC. refresh compares against this exact value to decide whether to send
  // conditions.
  return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString FeedChannel::httpDate(const QDateTime& date) {
  return httpDateFormatter().string(date);
}

std::optional<QDateTime> FeedChannel::parseHttpDate(const QString& text) {
  return httpDateFormatter().date(text.trimmed());
}

UrlSessionConfiguration FeedChannel::feedSessionConfiguration() {
  UrlSessionConfiguration configuration;
  configuration.cacheStorage = UrlSessionConfiguration::CacheStorage::None;
  return configuration;
}

UrlSession& FeedChannel::feedSession() {
  // Never destroyed: replies may still arrive while the process winds down.
  static UrlSession* session = new UrlSession(feedSessionConfiguration());
  return *session;
}

UrlSession& FeedChannel::session() {
  return feedSession();
}

void FeedChannel::setNetworkTasks(std::shared_ptr<UrlSessionTaskGroup> group) {
  std::lock_guard lock(mutex_);
  networkTasks_ = std::move(group);
}

void FeedChannel::refresh(bool /*background*/, Completion completion) {
  // Held for the whole call and captured by the reply handler, so the channel lives until its
  // reply is handled; the channel must be owned by a shared_ptr.
  const std::shared_ptr<FeedChannel> self = shared_from_this();
  bool alreadyRefreshing = false;
  {
    std::lock_guard lock(mutex_);
    // Testing and setting the flag under one lock keeps two concurrent calls from both starting a
    // fetch.
    alreadyRefreshing = isRefreshing_;
    isRefreshing_ = true;
  }
  if (alreadyRefreshing) {
    // Answers the duplicate directly rather than through complete(), which would clear the flag
    // and task of the fetch that is still running.
    completion(self, std::nullopt, authentication_);
    return;
  }

  // In StrictMode an address with invalid characters is marked invalid rather than corrected, so
  // addressError rejects it.
  const QUrl url(feedUrl_, QUrl::StrictMode);
  if (const std::optional<Error> invalid = addressError(url)) {
    complete(completion, invalid, authentication_);
    return;
  }

  UrlRequest request(url);
  request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  request.setTimeoutInterval(kRequestTimeoutSeconds);
  request.setMaximumBodyBytes(Parser::maximumDocumentSize);
  request.setValue(feedUrl_.toLower().contains(kCrawlerExpectingHost) ? kCrawlerUserAgent
                                                                      : StorageCommon::userAgent().toUtf8(),
                   "User-Agent");
  // Conditions are sent only with a known previous date; an entity tag without a date is never
  // sent.
  if (previousPubDate_ != distantPast()) {
    if (previousEtag_ && !previousEtag_->isEmpty())
      request.setValue(previousEtag_->toUtf8(), "If-None-Match");
    request.setValue(httpDate(previousPubDate_).toUtf8(), "If-Modified-Since");
  }

  std::shared_ptr<UrlSessionTaskGroup> group;
  {
    std::lock_guard lock(mutex_);
    group = networkTasks_;
  }
  std::shared_ptr<UrlSessionTask> task = session().dataTask(
      request,
      [self, completion](const UrlResponse& response, const QByteArray& body,
                         const std::optional<NetError>& error) {
        // A network failure becomes the program's Error and follows the same path as a reply.
        self->handleResponse(response, body, error ? std::optional<Error>(Error::from(*error)) : std::nullopt,
                             completion);
      },
      group);
  bool cancelledMeanwhile = false;
  {
    std::lock_guard lock(mutex_);
    // The task is kept only while the fetch is still marked running; if the reply has already
    // completed on the network thread, complete() has cleared the flag, and the finished task is
    // not stored.
    if (isRefreshing_) task_ = task;
    cancelledMeanwhile = cancelled_;
  }
  // Without this the task would run on to its time-out with nobody waiting for it.
  if (cancelledMeanwhile) task->cancel();
}

void FeedChannel::cancel() {
  std::shared_ptr<UrlSessionTask> task;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // With no fetch running there is no task to cancel; the flag alone is left for a later
    // refresh().
    if (!isRefreshing_) return;
    task = task_;
  }
  // Cancelled outside the lock, so a completion that cancel() runs at once can still take mutex_
  // in complete().
  if (task) task->cancel();
}

void FeedChannel::acceptReply(const UrlResponse& response, const QByteArray& body, Completion completion) {
  {
    std::lock_guard lock(mutex_);
    // Marks a fetch as running, so that complete() has a flag to clear and a concurrent refresh()
    // is answered as a duplicate.
    isRefreshing_ = true;
  }
  handleResponse(response, body, std::nullopt, completion);
}

void FeedChannel::handleResponse(const UrlResponse& response, const QByteArray& body,
                                 const std::optional<Error>& error, const Completion& completion) {
  // A transport error or a missing response completes with the channel's stored authentication
  // status and that error, if there is one.
  if (error || !response.isValid()) return complete(completion, error, authentication_);

  const int status = response.statusCode();
  if (status == 304) return complete(completion, std::nullopt, authentication_);
  // 401 records status 2, refused, whatever was stored before, and reports no error.
  if (status == 401) return complete(completion, std::nullopt, 2);
  // An empty body counts as unusable as well. A 200 with an empty body gets statusError(200),
  // which is none, so it completes without an error and without data.
  if (status != 200 || body.isEmpty()) {
    logUnusableStatus(status, feedUrl_);
    return complete(completion, statusError(status), authentication_);
  }

  const FeedCheckResult check = FeedChecker(Settings::shared().defaultAutoCorrectInvalidFeeds()).check(body);
  if (check.feedFormat == FeedFormat::unidentified) {
    // A page, a picture or garbage where a feed was expected: worth a line in the log,
    // so that a feed that stopped being one can be found.
    return complete(
        completion,
        Error(errorDomain, notAFeed, QStringLiteral("The address does not lead to an RSS or Atom feed.")),
        authentication_);
  }
  // Without an entity tag the feed's own date is all that tells a changed document
  // from the one already merged, so an unchanged date spares the parse.
  if (check.updatedDate && *check.updatedDate == previousPubDate_ && !previousEtag_)
    return complete(completion, std::nullopt, acceptedAuthentication());

  // From here, stored credentials count as accepted: any positive status becomes 1, and 0 stays 0.
  complete(completion, parseDocument(response, body, check.feedFormat), acceptedAuthentication());
}

std::optional<Error> FeedChannel::parseDocument(const UrlResponse& response, const QByteArray& body,
                                                FeedFormat format) {
  std::optional<XmlError> parseError;
  // On failure parseOnce always leaves parseError set, which the repair choice below depends on.
  if (parseOnce(response, body, format, parseError)) return std::nullopt;

  // One repair per fetch: invalid bytes are dropped, bare ampersands escaped.
  std::optional<QByteArray> repaired;
  // The invalid-character repair works on any body. The other repairs need valid UTF-8: an entity
  // error also escapes bare ampersands, and any other error re-encodes the text unchanged. A body
  // that is not UTF-8 gets no second try.
  if (parseError->code == kInvalidCharacterCode) {
    repaired = withoutInvalidCharacters(body);
  } else if (const std::optional<QString> text = strictUtf8(body)) {
    repaired =
        (parseError->code == kEntityWithoutSemicolonCode ? withEscapedBareAmpersands(*text) : *text).toUtf8();
  }
  // The second attempt overwrites parseError, so a failed repair reports the error of that second
  // parse.
  if (repaired && parseOnce(response, *repaired, format, parseError)) return std::nullopt;
  return parserError(*parseError);
}

bool FeedChannel::parseOnce(const UrlResponse& response, const QByteArray& body, FeedFormat format,
                            std::optional<XmlError>& parseError) {
  std::unique_ptr<Parser> parser = makeParser(format, body);
  std::shared_ptr<FeedData> data = parser->parse();
  parseError = parser->error();
  if (!data) {
    // A parser that returns no data and no error still produces a failure, with a generic message.
    if (!parseError)
      parseError = XmlError{XmlError::parserDomain, 0, 0, 0, QStringLiteral("The feed could not be read.")};
    return false;
  }
  // HTTP/2 servers send header names in lower case; the names compare without case.
  const QString lastModified = response.header(QStringLiteral("Last-Modified"));
  // Header values replace what the parser stored only when the header is present; an unparsable
  // Last-Modified leaves the date empty.
  if (!lastModified.isEmpty()) data->lastModifiedDate = parseHttpDate(lastModified);
  const QString etag = response.header(QStringLiteral("ETag"));
  if (!etag.isEmpty()) data->lastEtag = etag;
  // Items hold the channel weakly, so parsed data never keeps its channel alive.
  for (const std::shared_ptr<FeedItem>& item : data->items) item->channel = weak_from_this();
  // Only the swap is locked; parsing ran unlocked, and feedData() returns the old document until
  // this point.
  std::lock_guard lock(mutex_);
  feedData_ = std::move(data);
  return true;
}

void FeedChannel::complete(const Completion& completion, const std::optional<Error>& error,
                           int authentication) {
  // The completion runs without mutex_ held, so it may call feedData(); a refresh() it starts is
  // still answered as a duplicate.
  completion(shared_from_this(), error, authentication);
  std::lock_guard lock(mutex_);
  isRefreshing_ = false;
  task_.reset();
}

std::optional<Error> FeedChannel::addressError(const QUrl& url) {
  if (!url.isValid() || url.scheme().isEmpty()) return Error::from(NetError(NetError::BadUrl));
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    return Error::from(NetError(NetError::UnsupportedUrl));
  if (url.host().isEmpty()) return Error::from(NetError(NetError::BadUrl));
  return std::nullopt;
}

void FeedChannel::logUnusableStatus(int statusCode, const QString& feedUrl) {
  // For example, 404, 410 and 503 are logged, while 403 and 301 are not.
  const bool unusable = statusCode == 404 || statusCode == 410 || (statusCode >= 500 && statusCode <= 599);
  if (!unusable || !Settings::shared().defaultEnableLogging()) return;
  StorageCommon::log(
      QStringLiteral("Feed answered HTTP %1: %2").arg(statusCode).arg(redactedAddress(QUrl(feedUrl))));
}

std::optional<Error> FeedChannel::statusError(int statusCode) {
  // Every other status, including redirects and 401, becomes an error with the code in its
  // message.
  if (statusCode == 200 || statusCode == 304) return std::nullopt;
  return Error(errorDomain, unusableStatus,
               QStringLiteral("The feed's server answered with error %1.").arg(statusCode));
}

}  // namespace tidewell
