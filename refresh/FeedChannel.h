#pragma once

#include "parsing/FeedData.h"
#include "parsing/FeedFormat.h"
#include "platform/net/UrlResponse.h"
#include "platform/net/UrlSessionConfiguration.h"
#include "platform/runtime/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tidewell {

class Parser;
class UrlSession;
class UrlSessionTask;
class UrlSessionTaskGroup;
struct XmlError;

// Fetches one RSS, RDF or Atom document with a conditional GET, checks its format,
// parses it and reports the outcome once per fetch. It never touches the store: the
// caller reads feedData() after the completion and merges it.
//
// The completion runs on the network thread.
class FeedChannel : public std::enable_shared_from_this<FeedChannel> {
 public:
  // The fetcher, the error (none for a reply without news) and the authentication
  // status to record: 0 no credentials, 1 accepted, 2 refused.
  using Completion = std::function<void(const std::shared_ptr<FeedChannel>& channel,
                                        const std::optional<Error>& error, int authentication)>;

  static inline const QString errorDomain = QStringLiteral("FeedChannel");
  enum ErrorCode { notAFeed = 1, unusableStatus = 2 };

  // A previous date later than now is kept as now, so that a feed that once announced
  // a future date still gets a condition the server can answer.
  FeedChannel(QString feedTitle, QString feedUrl, QDateTime previousPubDate,
              std::optional<QString> previousEtag, int authentication);
  virtual ~FeedChannel();
  FeedChannel(const FeedChannel&) = delete;
  FeedChannel& operator=(const FeedChannel&) = delete;

  const QString& feedTitle() const { return feedTitle_; }
  const QString& feedUrl() const { return feedUrl_; }
  const QDateTime& previousPubDate() const { return previousPubDate_; }
  const std::optional<QString>& previousEtag() const { return previousEtag_; }
  int authentication() const { return authentication_; }
  // The document of the last successful parse.
  std::shared_ptr<FeedData> feedData() const;
  bool isRefreshing() const;

  // How long a feed request may wait for its server, in the foreground and in the
  // background alike: a slow server on a weak connection still gets its feed read.
  static constexpr double kRequestTimeoutSeconds = 60;

  // The group the fetch's network task joins, so that whoever owns what the
  // completion reaches can end it first. Set before refresh().
  void setNetworkTasks(std::shared_ptr<UrlSessionTaskGroup> group);

  // A second call while a fetch runs answers at once without error. A background
  // refresh makes the same request as any other.
  void refresh(bool background, Completion completion);
  // The running fetch then completes with the cancelled error; so does one that
  // starts after the cancel.
  void cancel();
  // Reads a reply fetched already, as a fetch of this fetcher would have read it,
  // and completes the same way (on the calling thread).
  void acceptReply(const UrlResponse& response, const QByteArray& body, Completion completion);

  // The date form of "If-Modified-Since" and "Last-Modified".
  static QString httpDate(const QDateTime& date);
  static std::optional<QDateTime> parseHttpDate(const QString& text);
  // The earliest date any conditional request carries: none is sent for it.
  static QDateTime distantPast();
  // Why an address cannot be fetched: only http and https with a host are, so that a
  // feed naming a file on this machine, or nothing usable, ends at once.
  static std::optional<Error> addressError(const QUrl& url);
  // The session feed downloads go through: the process's cookies, but no disk cache.
  // The downloads always ask the server and make their own conditional requests, so
  // a cache would only write a second copy of every document they fetch, never read.
  static UrlSession& feedSession();
  static UrlSessionConfiguration feedSessionConfiguration();

  // A feed that answers 404, 410 or a server error is worth a line in the log (when
  // logging is on), with its address written without credentials.
  static void logUnusableStatus(int statusCode, const QString& feedUrl);
  // The failure a reply's status stands for (404, 500 and the like), so that a feed
  // that stopped answering is told apart from one without news. None for 200 and 304.
  static std::optional<Error> statusError(int statusCode);

 protected:
  // The session the fetch goes through: feedSession() unless a subclass needs its own.
  virtual UrlSession& session();

 private:
  void handleResponse(const UrlResponse& response, const QByteArray& body, const std::optional<Error>& error,
                      const Completion& completion);
  std::optional<Error> parseDocument(const UrlResponse& response, const QByteArray& body, FeedFormat format);
  bool parseOnce(const UrlResponse& response, const QByteArray& body, FeedFormat format,
                 std::optional<XmlError>& parseError);
  void complete(const Completion& completion, const std::optional<Error>& error, int authentication);
  int acceptedAuthentication() const { return authentication_ > 0 ? 1 : 0; }

  const QString feedTitle_;
  const QString feedUrl_;
  const QDateTime previousPubDate_;
  const std::optional<QString> previousEtag_;
  const int authentication_;

  mutable std::mutex mutex_;
  std::shared_ptr<FeedData> feedData_;
  std::shared_ptr<UrlSessionTask> task_;
  std::shared_ptr<UrlSessionTaskGroup> networkTasks_;
  bool isRefreshing_ = false;
  bool cancelled_ = false;
};

}  // namespace tidewell
