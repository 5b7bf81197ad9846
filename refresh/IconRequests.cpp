/*
 * Caps icon downloads at a fixed number in flight: send() starts a request or queues it, and each
 * finished request hands its slot to the oldest queued one before its completion is posted to the
 * shared pool. One mutex guards inFlight_ and waiting_.
 */
#include "refresh/IconRequests.h"

#include "platform/runtime/TargetQueue.h"
#include "store/ViewState.h"

namespace tidewell {

namespace {

bool isWebAddress(const QUrl& address) {
  const QString scheme = address.scheme().toLower();
  return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !address.host().isEmpty();
}

}  // namespace

IconRequests::IconRequests(UrlSession& session, int maximumInFlight)
    : session_(session), maximumInFlight_(maximumInFlight) {}

UrlRequest IconRequests::request(const QUrl& address, qint64 maximumBodyBytes, bool withUserAgent) {
  UrlRequest request(address);
  request.setCachePolicy(UrlRequest::CachePolicy::UseProtocolCachePolicy);
  request.setTimeoutInterval(UrlRequest::kDefaultTimeoutSeconds);
  request.setMaximumBodyBytes(maximumBodyBytes);
  if (withUserAgent) request.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  return request;
}

void IconRequests::send(const UrlRequest& request, Completion completion) {
  // Non-web addresses take no slot; the error is posted so the completion never runs inside
  // send().
  if (!isWebAddress(request.url())) {
    TargetQueue().async([completion = std::move(completion)] {
      completion(UrlResponse(), QByteArray(),
                 NetError(NetError::UnsupportedUrl));
    });
    return;
  }
  Pending pending{request, std::move(completion)};
  {
    std::lock_guard lock(mutex_);
    if (inFlight_ >= maximumInFlight_) {
      waiting_.push_back(std::move(pending));
      return;
    }
    ++inFlight_;
  }
  // Started outside the lock, so the session call never holds the mutex.
  start(std::move(pending));
}

int IconRequests::inFlight() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

void IconRequests::start(Pending pending) {
  // Captures this, so the IconRequests must outlive every task it started.
  session_.dataTask(pending.request, [this, completion = std::move(pending.completion)](
                                         const UrlResponse& response, const QByteArray& body,
                                         const std::optional<NetError>& error) {
    // The slot is released before the completion is posted.
    ended();
    TargetQueue().async([completion, response, body, error] { completion(response, body, error); });
  });
}

void IconRequests::ended() {
  std::optional<Pending> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --inFlight_;
    } else {
      // The slot passes straight to the next request.
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }
  if (next) start(std::move(*next));
}

}  // namespace tidewell
