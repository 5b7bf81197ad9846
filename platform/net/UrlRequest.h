#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

#include "platform/net/Credential.h"

namespace tidewell {

// One HTTP request as a value: built on any thread, handed to a session.
class UrlRequest {
 public:
  enum class CachePolicy {
    UseProtocolCachePolicy,        // the cache answers while the server's rules say it is fresh
    ReloadIgnoringLocalCacheData,  // always asks the server; the answer still goes into the cache
    ReturnCacheDataElseLoad,       // any cached answer, however old; the server only when none is cached
  };

  // Large enough for any feed or page the application reads; a cap nonetheless,
  // so that a hostile server cannot fill the memory.
  static constexpr qint64 kDefaultMaximumBodyBytes = 64LL * 1024 * 1024;
  static constexpr double kDefaultTimeoutSeconds = 60;

  UrlRequest() = default;
  explicit UrlRequest(QUrl url);

  const QUrl& url() const { return url_; }
  void setUrl(const QUrl& url) { url_ = url; }

  const QByteArray& httpMethod() const { return httpMethod_; }
  void setHttpMethod(const QByteArray& method) { httpMethod_ = method; }

  // Header names compare without regard to case; setting a field replaces it.
  QByteArray value(const QByteArray& headerField) const;
  void setValue(const QByteArray& value, const QByteArray& headerField);
  void removeValue(const QByteArray& headerField);
  const QList<QPair<QByteArray, QByteArray>>& allHeaderFields() const { return headers_; }

  const QByteArray& httpBody() const { return httpBody_; }
  void setHttpBody(const QByteArray& body) { httpBody_ = body; }

  // Seconds the transfer may stay silent before it fails as timed out.
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

  CachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }

  // Kept for callers that decide by it; the platform has no separate low-data path.
  bool allowsConstrainedNetworkAccess() const { return allowsConstrainedNetworkAccess_; }
  void setAllowsConstrainedNetworkAccess(bool allows) { allowsConstrainedNetworkAccess_ = allows; }

  qint64 maximumBodyBytes() const { return maximumBodyBytes_; }
  void setMaximumBodyBytes(qint64 bytes) { maximumBodyBytes_ = bytes; }

  // Answers an authentication challenge of this request's own server; dropped as
  // soon as a redirect leaves that server.
  const std::optional<Credential>& credential() const { return credential_; }
  void setCredential(const std::optional<Credential>& credential) { credential_ = credential; }

 private:
  QUrl url_;
  QByteArray httpMethod_ = "GET";
  QList<QPair<QByteArray, QByteArray>> headers_;
  QByteArray httpBody_;
  double timeoutInterval_ = kDefaultTimeoutSeconds;
  CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
  bool allowsConstrainedNetworkAccess_ = true;
  qint64 maximumBodyBytes_ = kDefaultMaximumBodyBytes;
  std::optional<Credential> credential_;
};

}  // namespace tidewell
