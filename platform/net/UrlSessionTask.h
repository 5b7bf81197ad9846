#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "platform/net/NetError.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"

class QAuthenticator;
class QNetworkReply;
class QTimer;

namespace tidewell {

class ContentDecoder;
class UrlSessionEngine;
class UrlSessionTaskGroup;

// One running request of a session. The handle may be kept, dropped or
// cancelled from any thread; the transfer itself lives on the network thread.
class UrlSessionTask : public std::enable_shared_from_this<UrlSessionTask> {
 public:
  using Completion = std::function<void(const UrlResponse& response, const QByteArray& body,
                                        const std::optional<NetError>& error)>;

  ~UrlSessionTask();
  UrlSessionTask(const UrlSessionTask&) = delete;
  UrlSessionTask& operator=(const UrlSessionTask&) = delete;

  // Unique within its session.
  quint64 taskIdentifier() const { return taskIdentifier_; }
  const UrlRequest& originalRequest() const { return originalRequest_; }

  // The completion runs with the cancelled error, unless the task has already
  // completed; either way it runs once.
  void cancel();

  // An answer as a disk cache keeps it, its body decoded as a transfer's would be.
  struct CachedAnswer {
    UrlResponse response;
    QByteArray body;
  };
  // The answer the disk cache in `cacheFolder` keeps for a GET of `url`,
  // however old; none for an address not fetched over HTTP(S), when nothing is
  // stored there, or when its body is undecodable or decodes to more than
  // `maximumBodyBytes`. Reads files only and changes none, so any thread may ask.
  static std::optional<CachedAnswer> readCachedAnswer(const QString& cacheFolder, const QUrl& url,
                                                      qint64 maximumBodyBytes);

 private:
  friend class UrlSession;
  friend class UrlSessionEngine;
  friend class UrlSessionTaskGroup;

  enum class StopReason { None, Cancelled, TimedOut, TooLarge, Undecodable };

  UrlSessionTask(quint64 taskIdentifier, UrlRequest request, Completion completion,
                 std::shared_ptr<UrlSessionEngine> engine, std::shared_ptr<UrlSessionTaskGroup> group);

  // Network thread only from here on.
  void start();
  // Reads the stored answer off the network thread, then answers with it or
  // asks the server.
  void readStoredAnswer(const QString& cacheDirectory);
  void answerFromStored(const std::optional<CachedAnswer>& stored);
  void send();
  void watchReply();
  std::function<void()> keptAlive(std::function<void()> handler);
  void restartIdleTimer();
  void readBody();
  // Adds bytes as they came off the wire, decoded; false when the body may not grow by them.
  bool appendToBody(const QByteArray& received);
  // On the answer's headers: picks the decoder and checks the announced length.
  void prepareForBody();
  void replyFinished();
  void followRedirect(const UrlResponse& response);
  void answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator);
  void stop(StopReason reason);
  void detachReply();
  void complete(const UrlResponse& response, const QByteArray& body, const std::optional<NetError>& error);
  void fail(int code, const UrlResponse& response = UrlResponse());

  const quint64 taskIdentifier_;
  const UrlRequest originalRequest_;
  Completion completion_;
  std::shared_ptr<UrlSessionEngine> engine_;
  std::shared_ptr<UrlSessionTaskGroup> group_;

  // The hop under way: redirects change the address and may change the method.
  QUrl currentUrl_;
  QByteArray currentMethod_;
  QByteArray currentBody_;
  QList<QPair<QByteArray, QByteArray>> currentHeaders_;
  bool mayUseRequestCredential_ = true;
  int redirectCount_ = 0;
  int challengeCount_ = 0;

  QNetworkReply* reply_ = nullptr;
  QTimer* idleTimer_ = nullptr;
  QByteArray body_;
  // Set from the answer's Content-Encoding when the body comes compressed.
  std::unique_ptr<ContentDecoder> decoder_;
  StopReason stopReason_ = StopReason::None;
  bool certificateRejected_ = false;
  bool completed_ = false;
};

}  // namespace tidewell
