/*
 * Fronts a session with an engine made for its configuration, through which transfers,
 * cancellation and the credential provider go. A task is built on the calling thread and joined to
 * its group, then started by a block posted to the network queue. Cached answers are read from the
 * configuration's cache folder on the calling thread.
 */
#include "platform/net/UrlSession.h"

#include <utility>

#include "platform/net/UrlSessionEngine.h"
#include "platform/net/UrlSessionTaskGroup.h"
#include "platform/runtime/SerialExecutor.h"

namespace tidewell {

UrlSession::UrlSession(UrlSessionConfiguration configuration)
    : engine_(UrlSessionEngine::create(std::move(configuration))) {}

UrlSession::~UrlSession() {
  // Clearing the provider takes the engine's lock, so this waits for any question still being
  // answered.
  engine_->setCredentialProvider({});
}

UrlSession& UrlSession::shared() {
  // Never destroyed: tasks may still complete while the process winds down.
  static UrlSession* session = new UrlSession;
  return *session;
}

std::shared_ptr<UrlSessionTask> UrlSession::dataTask(const UrlRequest& request, Completion completion,
                                                     const std::shared_ptr<UrlSessionTaskGroup>& group) {
  std::shared_ptr<UrlSessionTask> task(
      new UrlSessionTask(engine_->nextTaskIdentifier(), request, std::move(completion), engine_, group));
  // The task joins its group before its start is posted, so a group that closes in between still
  // reaches it.
  if (group) group->add(task);
  UrlSessionEngine::networkQueue().async([task] { task->start(); });
  return task;
}

std::optional<UrlSessionTask::CachedAnswer> UrlSession::cachedAnswer(const UrlRequest& request) const {
  // Only GET answers come from the cache, and any other method gets none.
  if (request.httpMethod().toUpper() != "GET") return std::nullopt;
  return UrlSessionTask::readCachedAnswer(UrlSessionEngine::cacheFolder(engine_->configuration()),
                                          request.url(), request.maximumBodyBytes());
}

void UrlSession::setCredentialProvider(CredentialProvider provider) {
  engine_->setCredentialProvider(std::move(provider));
}

void UrlSession::invalidateAndCancel() {
  // The block holds its own reference to the engine, so it runs even if the session is gone by
  // then.
  UrlSessionEngine::networkQueue().async([engine = engine_] { engine->cancelAll(); });
}

const UrlSessionConfiguration& UrlSession::configuration() const {
  return engine_->configuration();
}

bool UrlSession::isNetworkThread() {
  return UrlSessionEngine::networkQueue().isCurrent();
}

}  // namespace tidewell
