#include "platform/net/UrlSessionTask.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/net/ContentDecoder.h"
#include "platform/net/UrlSessionEngine.h"
#include "platform/net/UrlSessionTaskGroup.h"
#include "platform/runtime/SerialExecutor.h"

namespace tidewell {

namespace {

constexpr int kMaximumRedirects = 10;

// What a reply may hold that has not been read yet. Qt's HTTP thread stops reading
// from the socket at this much, so a server that sends faster than we read cannot
// fill the memory whatever its body's framing.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Announced when the caller names no codings of its own. The codings are undone here,
// not by Qt, so that a body's cap holds for what it decodes to, as it decodes.
const QByteArray kAcceptedEncodings = "gzip, deflate";

// The disk cache object a thread reads stored answers through. Setting one up
// makes its seventeen folders again (each a mkdir on the same parent, which
// threads reading at once wait on each other for), so it is kept from one read
// to the next. It holds the last answer it read, though, and gives that again
// for the same address without looking at the disk, where the network thread may
// have stored a newer one since: a second read of the same address in a row gets
// a new one. After a large answer it goes, so that no thread holds much in memory.
class StoredAnswerReader {
 public:
  static QNetworkDiskCache& forRead(const QString& folder, const QUrl& url) {
    StoredAnswerReader& reader = onThisThread();
    if (!reader.cache_ || reader.folder_ != folder || reader.lastRead_ == url) reader.renew(folder);
    reader.lastRead_.reset();
    return *reader.cache_;
  }
  // After a read that found its answer whole.
  static void read(const QUrl& url, qsizetype bytes) {
    StoredAnswerReader& reader = onThisThread();
    if (bytes > kHeldBytes)
      reader.cache_.reset();
    else
      reader.lastRead_ = url;
  }
  // After a read that failed, which leaves unknown what the object holds: a new
  // one now, while the caller goes to the server, rather than with the next read.
  static void failed() {
    StoredAnswerReader& reader = onThisThread();
    if (reader.cache_) reader.renew(reader.folder_);
  }

 private:
  static StoredAnswerReader& onThisThread() {
    thread_local StoredAnswerReader reader;
    return reader;
  }
  void renew(const QString& folder) {
    cache_ = std::make_unique<QNetworkDiskCache>();
    cache_->setCacheDirectory(folder);
    folder_ = folder;
    lastRead_.reset();
  }
  static constexpr qsizetype kHeldBytes = 256 * 1024;
  std::unique_ptr<QNetworkDiskCache> cache_;
  QString folder_;
  std::optional<QUrl> lastRead_;
};

// Where stored answers are read. Never destroyed, like the network thread that
// hands them their work.
QThreadPool& cacheReaders() {
  static QThreadPool* pool = [] {
    auto* threads = new QThreadPool;
    threads->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
    return threads;
  }();
  return *pool;
}

bool isFetchable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

bool isSameServer(const QUrl& first, const QUrl& second) {
  return ProtectionSpace::forUrl(first) == ProtectionSpace::forUrl(second);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void removeHeader(QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
  headers.removeIf([&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool hasHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
    return header.first.compare(name, Qt::CaseInsensitive) == 0;
  });
}

bool carriesCallersValidators(const QList<QPair<QByteArray, QByteArray>>& headers) {
  return hasHeader(headers, "If-None-Match") || hasHeader(headers, "If-Modified-Since");
}

QNetworkRequest::CacheLoadControl cacheLoadControl(UrlRequest::CachePolicy policy) {
  return policy == UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData ? QNetworkRequest::AlwaysNetwork
                                                                         : QNetworkRequest::PreferNetwork;
}

// Qt reports HTTP statuses of 400 and above as errors; they are answers like any other.
bool isHttpStatus(QNetworkReply::NetworkError error) {
  const int code = error;
  return code == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
         code == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

int transferErrorCode(QNetworkReply::NetworkError error, bool certificateRejected) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
      return NetError::CannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
      return NetError::NetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
      return NetError::CannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
      return NetError::TimedOut;
    case QNetworkReply::OperationCanceledError:
      return NetError::Cancelled;
    case QNetworkReply::SslHandshakeFailedError:
      return certificateRejected ? NetError::ServerCertificateUntrusted : NetError::SecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
      return NetError::NotConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
      return NetError::HttpTooManyRedirects;
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
      return NetError::UnsupportedUrl;
    case QNetworkReply::ProtocolFailure:
      return NetError::BadServerResponse;
    default:
      return NetError::Unknown;
  }
}

}  // namespace

UrlSessionTask::UrlSessionTask(quint64 taskIdentifier, UrlRequest request, Completion completion,
                               std::shared_ptr<UrlSessionEngine> engine,
                               std::shared_ptr<UrlSessionTaskGroup> group)
    : taskIdentifier_(taskIdentifier),
      originalRequest_(std::move(request)),
      completion_(std::move(completion)),
      engine_(std::move(engine)),
      group_(std::move(group)) {}

UrlSessionTask::~UrlSessionTask() = default;

void UrlSessionTask::cancel() {
  UrlSessionEngine::networkQueue().async([self = shared_from_this()] { self->stop(StopReason::Cancelled); });
}

void UrlSessionTask::start() {
  if (completed_) return;  // its group was closed before it could start
  if (group_ && group_->isClosed()) return fail(NetError::Cancelled);
  engine_->adopt(shared_from_this());
  idleTimer_ = new QTimer;
  idleTimer_->setSingleShot(true);
  QObject::connect(idleTimer_, &QTimer::timeout, idleTimer_,
                   keptAlive([this] { stop(StopReason::TimedOut); }));

  currentUrl_ = originalRequest_.url();
  currentMethod_ = originalRequest_.httpMethod().toUpper();
  currentBody_ = originalRequest_.httpBody();
  currentHeaders_ = originalRequest_.allHeaderFields();
  if (!isFetchable(currentUrl_)) return fail(NetError::UnsupportedUrl);
  if (originalRequest_.cachePolicy() == UrlRequest::CachePolicy::ReturnCacheDataElseLoad &&
      currentMethod_ == "GET") {
    if (const auto* cache = qobject_cast<QNetworkDiskCache*>(engine_->manager()->cache()))
      return readStoredAnswer(cache->cacheDirectory());
  }
  send();
}

std::optional<UrlSessionTask::CachedAnswer> UrlSessionTask::readCachedAnswer(const QString& cacheFolder,
                                                                             const QUrl& url,
                                                                             qint64 maximumBodyBytes) {
  if (cacheFolder.isEmpty() || !isFetchable(url)) return std::nullopt;
  QByteArray stored;
  QNetworkCacheMetaData metaData;
  {
    // A cache object of this thread's: the network thread's is not to be used
    // from elsewhere. Reading only, it changes no file.
    QNetworkDiskCache& reader = StoredAnswerReader::forRead(cacheFolder, url);
    // The body first: the headers are then at hand without a second read.
    const std::unique_ptr<QIODevice> data(reader.data(url));
    if (data) metaData = reader.metaData(url);
    if (!data || !metaData.isValid()) {
      StoredAnswerReader::failed();
      return std::nullopt;
    }
    stored = data->readAll();
    StoredAnswerReader::read(url, stored.size());
  }
  CachedAnswer answer{
      UrlResponse(url, metaData.attributes().value(QNetworkRequest::HttpStatusCodeAttribute, 200).toInt(),
                  metaData.rawHeaders()),
      {}};
  const std::unique_ptr<ContentDecoder> decoder = ContentDecoder::forContentEncoding(
      answer.response.header(QStringLiteral("Content-Encoding")).toLatin1());
  // Fed as a transfer's pieces would be, so that the cap holds as it decodes.
  for (qsizetype at = 0; at < stored.size(); at += kReadBufferBytes) {
    const QByteArray piece = stored.mid(at, kReadBufferBytes);
    if (decoder) {
      if (decoder->decode(piece, answer.body, maximumBodyBytes) != ContentDecoder::Result::Decoded)
        return std::nullopt;
    } else if (answer.body.size() + piece.size() > maximumBodyBytes) {
      return std::nullopt;
    } else {
      answer.body += piece;
    }
  }
  return answer;
}

void UrlSessionTask::readStoredAnswer(const QString& cacheDirectory) {
  // Read beside the network thread, which goes on with other transfers: the
  // pictures of a screen are read from the disk at once, not one after another.
  cacheReaders().start([self = shared_from_this(), cacheDirectory, url = currentUrl_,
                        maximum = originalRequest_.maximumBodyBytes()] {
    std::optional<CachedAnswer> stored = readCachedAnswer(cacheDirectory, url, maximum);
    UrlSessionEngine::networkQueue().async(
        [self, stored = std::move(stored)] { self->answerFromStored(stored); });
  });
}

// Any stored answer counts, however old: that is what the caller asked for. One
// too large or undecodable as stored is asked of the server, which may answer better.
void UrlSessionTask::answerFromStored(const std::optional<CachedAnswer>& stored) {
  if (completed_) return;  // cancelled while it was read
  if (!stored) return send();
  complete(stored->response, stored->body, std::nullopt);
}

void UrlSessionTask::send() {
  QNetworkRequest request(currentUrl_);
  for (const auto& [name, value] : currentHeaders_) request.setRawHeader(name, value);
  if (!hasHeader(currentHeaders_, "Accept-Encoding"))
    request.setRawHeader("Accept-Encoding", kAcceptedEncodings);
  // Redirects are followed here, not by Qt, so that every hop passes the scheme
  // rule and credentials stay with their server.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       cacheLoadControl(originalRequest_.cachePolicy()));
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
  if (const auto& ssl = engine_->sslConfiguration(); ssl && !ssl->isNull()) request.setSslConfiguration(*ssl);

  // A caller that asks conditionally wants to see the server's 304. Whatever the
  // load and save settings, Qt answers a 304 from its cache whenever it holds the
  // address, so such a request goes past the cache altogether.
  QNetworkAccessManager* manager =
      carriesCallersValidators(currentHeaders_) ? engine_->managerWithoutCache() : engine_->manager();
  if (currentMethod_ == "GET")
    reply_ = manager->get(request);
  else if (currentMethod_ == "HEAD")
    reply_ = manager->head(request);
  else if (currentMethod_ == "POST")
    reply_ = manager->post(request, currentBody_);
  else if (currentMethod_ == "PUT")
    reply_ = manager->put(request, currentBody_);
  else
    reply_ = manager->sendCustomRequest(request, currentMethod_, currentBody_);

  reply_->setReadBufferSize(kReadBufferBytes);
  body_.clear();
  decoder_.reset();
  challengeCount_ = 0;
  certificateRejected_ = false;
  watchReply();
}

void UrlSessionTask::watchReply() {
  engine_->watch(reply_, this);
  QNetworkReply* reply = reply_;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, keptAlive([this] { readBody(); }));
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, keptAlive([this] {
                     restartIdleTimer();
                     prepareForBody();
                   }));
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this] { restartIdleTimer(); });
  QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [this] { restartIdleTimer(); });
  QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this] { certificateRejected_ = true; });
  QObject::connect(reply, &QNetworkReply::finished, reply, keptAlive([this] { replyFinished(); }));
  restartIdleTimer();
}

std::function<void()> UrlSessionTask::keptAlive(std::function<void()> handler) {
  // Completing releases the session's hold on the task, which may be the last;
  // the handler must not lose its object halfway through.
  return [weak = weak_from_this(), handler = std::move(handler)] {
    if (const std::shared_ptr<UrlSessionTask> self = weak.lock()) handler();
  };
}

void UrlSessionTask::restartIdleTimer() {
  double seconds = originalRequest_.timeoutInterval();
  if (seconds <= 0) seconds = UrlRequest::kDefaultTimeoutSeconds;
  const double milliseconds =
      std::clamp(seconds * 1000, 1.0, static_cast<double>(std::numeric_limits<int>::max()));
  idleTimer_->start(static_cast<int>(milliseconds));
}

// The cap is checked before the bytes are kept, whatever the framing (a length, chunks
// or none) and whether or not they come compressed.
void UrlSessionTask::readBody() {
  while (reply_ && !completed_ && stopReason_ == StopReason::None && reply_->bytesAvailable() > 0) {
    if (!appendToBody(reply_->read(kReadBufferBytes))) return stop(stopReason_);
  }
}

bool UrlSessionTask::appendToBody(const QByteArray& received) {
  const qint64 maximum = originalRequest_.maximumBodyBytes();
  if (decoder_) {
    switch (decoder_->decode(received, body_, maximum)) {
      case ContentDecoder::Result::Decoded:
        return true;
      case ContentDecoder::Result::TooLarge:
        stopReason_ = StopReason::TooLarge;
        return false;
      case ContentDecoder::Result::Invalid:
        stopReason_ = StopReason::Undecodable;
        return false;
    }
  }
  if (body_.size() + received.size() > maximum) {
    stopReason_ = StopReason::TooLarge;
    return false;
  }
  body_ += received;
  return true;
}

// Refuses a body announced larger than the cap before any of it arrives.
void UrlSessionTask::prepareForBody() {
  decoder_ = ContentDecoder::forContentEncoding(reply_->rawHeader("Content-Encoding"));
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (!isRedirect(status) && length.isValid() && length.toLongLong() > originalRequest_.maximumBodyBytes())
    stop(StopReason::TooLarge);
}

void UrlSessionTask::replyFinished() {
  if (completed_) return;
  if (stopReason_ != StopReason::None) return stop(stopReason_);
  readBody();
  if (completed_) return;

  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status <= 0 || !isHttpStatus(reply_->error()))
    return fail(transferErrorCode(reply_->error(), certificateRejected_));
  const UrlResponse response(currentUrl_, status, reply_->rawHeaderPairs());
  if (isRedirect(status) && reply_->hasRawHeader("Location")) return followRedirect(response);
  complete(response, body_, std::nullopt);
}

void UrlSessionTask::followRedirect(const UrlResponse& response) {
  const QUrl target = currentUrl_.resolved(QUrl::fromEncoded(reply_->rawHeader("Location")));
  if (!isFetchable(target)) return fail(NetError::UnsupportedUrl, response);
  if (++redirectCount_ > kMaximumRedirects) return fail(NetError::HttpTooManyRedirects, response);

  if (!isSameServer(currentUrl_, target)) {
    mayUseRequestCredential_ = false;
    removeHeader(currentHeaders_, "Authorization");
  }
  const int status = response.statusCode();
  const bool becomesGet = (status == 303 && currentMethod_ != "HEAD") ||
                          ((status == 301 || status == 302) && currentMethod_ == "POST");
  if (becomesGet) {
    currentMethod_ = "GET";
    currentBody_.clear();
    removeHeader(currentHeaders_, "Content-Type");
    removeHeader(currentHeaders_, "Content-Length");
  }
  detachReply();
  currentUrl_ = target;
  send();
}

void UrlSessionTask::answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator) {
  const std::shared_ptr<UrlSessionTask> self = shared_from_this();
  // Left unanswered, Qt gives the server's 401 back to us as the reply.
  if (reply != reply_ || ++challengeCount_ > 1) return;
  ProtectionSpace space = ProtectionSpace::forUrl(currentUrl_);
  space.realm = authenticator->realm();
  std::optional<Credential> credential =
      mayUseRequestCredential_ ? originalRequest_.credential() : std::nullopt;
  if (!credential) credential = engine_->credentialFor(space);
  if (!credential) return;
  authenticator->setUser(credential->user);
  authenticator->setPassword(credential->password);
}

void UrlSessionTask::stop(StopReason reason) {
  if (completed_) return;
  if (stopReason_ == StopReason::None) stopReason_ = reason;
  // Aborting finishes the reply at once, which lands back here through replyFinished.
  if (reply_ && reply_->isRunning()) {
    reply_->abort();
    if (completed_) return;
  }
  switch (stopReason_) {
    case StopReason::TimedOut:
      return fail(NetError::TimedOut);
    case StopReason::TooLarge:
      return fail(NetError::DataLengthExceedsMaximum);
    case StopReason::Undecodable:
      return fail(NetError::CannotDecodeContentData);
    case StopReason::Cancelled:
    case StopReason::None:
      return fail(NetError::Cancelled);
  }
}

void UrlSessionTask::detachReply() {
  if (!reply_) return;
  engine_->unwatch(reply_);
  QObject::disconnect(reply_, nullptr, reply_, nullptr);
  reply_->deleteLater();
  reply_ = nullptr;
}

void UrlSessionTask::fail(int code, const UrlResponse& response) {
  complete(response, {}, NetError(code));
}

void UrlSessionTask::complete(const UrlResponse& response, const QByteArray& body,
                              const std::optional<NetError>& error) {
  if (completed_) return;
  completed_ = true;
  const std::shared_ptr<UrlSessionTask> self = shared_from_this();
  detachReply();
  if (idleTimer_) {
    idleTimer_->stop();
    idleTimer_->deleteLater();
    idleTimer_ = nullptr;
  }
  const std::shared_ptr<UrlSessionEngine> engine = std::move(engine_);
  engine->release(this);
  if (group_) group_->remove(this);
  const Completion completion = std::move(completion_);
  if (completion) completion(response, body, error);
}

}  // namespace tidewell
