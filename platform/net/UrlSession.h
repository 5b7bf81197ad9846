#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

#include "platform/net/Credential.h"
#include "platform/net/NetError.h"
#include "platform/net/ProtectionSpace.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"
#include "platform/net/UrlSessionConfiguration.h"
#include "platform/net/UrlSessionTask.h"

namespace tidewell {

class UrlSessionEngine;
class UrlSessionTaskGroup;

// Fetches http and https addresses on the process's one network thread.
//
// Every task completes exactly once, on the network thread (`isNetworkThread()`),
// with the response, the body and, when the transfer failed, an error of the
// URL loading domain. HTTP statuses are answers, not errors: a 404 or 304 arrives
// as a response without error. Other schemes are refused, also when a redirect
// leads to them.
class UrlSession {
 public:
  using Completion = UrlSessionTask::Completion;
  using CredentialProvider = std::function<std::optional<Credential>(const ProtectionSpace&)>;

  explicit UrlSession(
      UrlSessionConfiguration configuration = UrlSessionConfiguration::defaultConfiguration());
  // Running tasks go on and still complete; the credential provider is no
  // longer asked, so that it may capture objects that die with the session.
  ~UrlSession();
  UrlSession(const UrlSession&) = delete;
  UrlSession& operator=(const UrlSession&) = delete;

  // The process's session: shared disk cache and cookie jar. Lives as long as the process.
  static UrlSession& shared();

  // Starts the request at once and returns its handle. A task of a group is
  // cancelled, its completion run, when the group closes.
  std::shared_ptr<UrlSessionTask> dataTask(const UrlRequest& request, Completion completion,
                                           const std::shared_ptr<UrlSessionTaskGroup>& group = nullptr);

  // The answer this session's disk cache keeps for a GET of the request's
  // address, however old, within the request's body cap: what a request that
  // may be answered from the cache gets without going to the server. Read on
  // the calling thread, whichever it is; none when the session keeps no cache
  // or has nothing usable stored.
  std::optional<UrlSessionTask::CachedAnswer> cachedAnswer(const UrlRequest& request) const;

  // Asked, on the network thread, when a server challenges a request that carries
  // no credential of its own. Answered once per request: a refused credential
  // brings back the server's 401.
  void setCredentialProvider(CredentialProvider provider);

  // Cancels every running task; each completes with the cancelled error.
  void invalidateAndCancel();

  const UrlSessionConfiguration& configuration() const;

  static bool isNetworkThread();

 private:
  std::shared_ptr<UrlSessionEngine> engine_;
};

}  // namespace tidewell
