#pragma once

#include "platform/net/UrlSession.h"

#include <QByteArray>
#include <QUrl>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace tidewell {

// The network side of the icon lookup: every request of it goes through here, so
// that the sidebar asking for every feed at start cannot open hundreds of
// connections at once, and answers are judged away from both the GUI thread and
// the network thread.
class IconRequests {
 public:
  using Completion = UrlSessionTask::Completion;

  // A picture file larger than this is refused; no icon needs more.
  static constexpr qint64 kMaximumPictureBytes = 2LL * 1024 * 1024;

  IconRequests(UrlSession& session, int maximumInFlight);
  IconRequests(const IconRequests&) = delete;
  IconRequests& operator=(const IconRequests&) = delete;

  // A GET of the kind the icon lookup sends: the protocol's cache policy, 60 s
  // time-out, the program's User-Agent unless `withUserAgent` is off, and the
  // body cap given.
  static UrlRequest request(const QUrl& address, qint64 maximumBodyBytes, bool withUserAgent = true);

  // Sends the request when fewer than the maximum are in flight, else once one
  // ends. The completion runs once, on a thread of the shared pool. Addresses
  // other than http and https are not fetched: they complete at once (on the pool)
  // with the unsupported-address error.
  void send(const UrlRequest& request, Completion completion);

  int inFlight() const;

 private:
  struct Pending {
    UrlRequest request;
    Completion completion;
  };

  void start(Pending pending);
  void ended();

  UrlSession& session_;
  const int maximumInFlight_;
  mutable std::mutex mutex_;
  int inFlight_ = 0;
  std::deque<Pending> waiting_;
};

}  // namespace tidewell
