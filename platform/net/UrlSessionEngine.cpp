#include "platform/net/UrlSessionEngine.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QThread>

#include <chrono>
#include <future>
#include <set>
#include <utility>
#include <vector>

#include "platform/net/BufferedTransferProxyFactory.h"
#include "platform/net/UrlSessionTask.h"
#include "platform/runtime/SerialExecutor.h"

namespace tidewell {

namespace {

QString sharedCacheFolder() {
  QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
  if (cacheHome.isEmpty()) cacheHome = QDir::homePath() + QStringLiteral("/.cache");
  return cacheHome + QStringLiteral("/quorvik.Tidewell/NetworkCache");
}

// The process's cache and cookie jar. Every manager lives on the network thread,
// so they can share these objects without locks. Never destroyed, and never
// owned by a manager: a manager takes whatever it is given as its child, which
// is why the parent is taken back after handing them over.
QNetworkDiskCache* sharedDiskCache() {
  static QNetworkDiskCache* cache = [] {
    auto* diskCache = new QNetworkDiskCache;
    diskCache->setCacheDirectory(sharedCacheFolder());
    return diskCache;
  }();
  return cache;
}

QNetworkCookieJar* sharedCookieJar() {
  static QNetworkCookieJar* jar = new QNetworkCookieJar;
  return jar;
}

// The engines that have made an access manager. Network thread only.
std::set<UrlSessionEngine*>& enginesWithManagers() {
  static std::set<UrlSessionEngine*> engines;
  return engines;
}

}  // namespace

std::shared_ptr<UrlSessionEngine> UrlSessionEngine::create(UrlSessionConfiguration configuration) {
  // Made here and handed to the network thread, which makes the access manager
  // with its first transfer: a session costs its maker no wait on that thread.
  auto* engine = new UrlSessionEngine(std::move(configuration));
  engine->moveToThread(networkQueue().thread());
  return std::shared_ptr<UrlSessionEngine>(engine,
                                           [](UrlSessionEngine* released) { released->deleteLater(); });
}

SerialExecutor& UrlSessionEngine::networkQueue() {
  // Never destroyed, like the shared session whose tasks run on it.
  static SerialExecutor* queue = [] {
    auto* executor = new SerialExecutor(QStringLiteral("quorvik.network"));
    // Bounded: a transfer waiting on the main thread, whose loop no longer runs,
    // must not hold the exit up for good.
    qAddPostRoutine([] { closeForExit(5000); });
    return executor;
  }();
  return *queue;
}

bool UrlSessionEngine::waitForNetworkThreadIdle(int timeoutMs) {
  SerialExecutor& queue = networkQueue();
  if (queue.isCurrent() || queue.isStopped()) return true;
  auto idle = std::make_shared<std::promise<void>>();
  std::future<void> reached = idle->get_future();
  queue.async([idle] { idle->set_value(); });
  return reached.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

bool UrlSessionEngine::closeForExit(int timeoutMs) {
  SerialExecutor& queue = networkQueue();
  if (queue.isStopped()) return true;
  if (queue.isCurrent()) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  queue.async([closed, &queue] {
    // Stopped first, so that nothing queued behind this makes a manager again.
    queue.stop();
    // Letting a manager go ends its transfer thread, waiting for it; transfers
    // still under way end with it, and their tasks hear of it no more.
    for (UrlSessionEngine* engine : enginesWithManagers()) engine->releaseManagers();
    enginesWithManagers().clear();
    closed->set_value();
  });
  if (done.wait_until(deadline) != std::future_status::ready) return false;
  queue.thread()->wait(QDeadlineTimer(deadline));
  return true;
}

UrlSessionEngine::UrlSessionEngine(UrlSessionConfiguration configuration)
    : configuration_(std::move(configuration)) {}

UrlSessionEngine::~UrlSessionEngine() {
  enginesWithManagers().erase(this);
}

void UrlSessionEngine::releaseManagers() {
  delete managerWithoutCache_;
  managerWithoutCache_ = nullptr;
  delete manager_;
  manager_ = nullptr;
}

void UrlSessionEngine::setUp() {
  if (manager_) return;
  manager_ = new QNetworkAccessManager(this);
  manager_->setProxyFactory(new BufferedTransferProxyFactory);
  enginesWithManagers().insert(this);
  setUpCache();
  setUpCookies();
  setUpTrust();
  answerChallengesOf(manager_);
}

QNetworkAccessManager* UrlSessionEngine::manager() {
  setUp();
  return manager_;
}

const std::optional<QSslConfiguration>& UrlSessionEngine::sslConfiguration() {
  setUp();
  return sslConfiguration_;
}

void UrlSessionEngine::answerChallengesOf(QNetworkAccessManager* manager) {
  connect(
      manager, &QNetworkAccessManager::authenticationRequired, this,
      [this](QNetworkReply* reply, QAuthenticator* authenticator) { answerChallenge(reply, authenticator); });
}

QNetworkAccessManager* UrlSessionEngine::managerWithoutCache() {
  setUp();
  if (!manager_->cache()) return manager_;
  if (!managerWithoutCache_) {
    managerWithoutCache_ = new QNetworkAccessManager(this);
    managerWithoutCache_->setProxyFactory(new BufferedTransferProxyFactory);
    QNetworkCookieJar* jar = manager_->cookieJar();
    QObject* jarOwner = jar->parent();
    managerWithoutCache_->setCookieJar(jar);
    // Taking the jar makes the new manager its parent; the jar stays where it was
    // (the shared one with nobody), or with the engine, so that it outlives both managers.
    jar->setParent(jarOwner ? this : nullptr);
    answerChallengesOf(managerWithoutCache_);
  }
  return managerWithoutCache_;
}

QString UrlSessionEngine::cacheFolder(const UrlSessionConfiguration& configuration) {
  switch (configuration.cacheStorage) {
    case UrlSessionConfiguration::CacheStorage::Shared:
      return sharedCacheFolder();
    case UrlSessionConfiguration::CacheStorage::Folder:
      return configuration.cacheFolder;
    case UrlSessionConfiguration::CacheStorage::None:
      break;
  }
  return {};
}

void UrlSessionEngine::setUpCache() {
  switch (configuration_.cacheStorage) {
    case UrlSessionConfiguration::CacheStorage::Shared:
      manager_->setCache(sharedDiskCache());
      sharedDiskCache()->setParent(nullptr);
      break;
    case UrlSessionConfiguration::CacheStorage::Folder: {
      auto* cache = new QNetworkDiskCache;
      cache->setCacheDirectory(configuration_.cacheFolder);
      manager_->setCache(cache);
      break;
    }
    case UrlSessionConfiguration::CacheStorage::None:
      break;
  }
}

void UrlSessionEngine::setUpCookies() {
  switch (configuration_.cookieStorage) {
    case UrlSessionConfiguration::CookieStorage::Shared:
      manager_->setCookieJar(sharedCookieJar());
      sharedCookieJar()->setParent(nullptr);
      break;
    case UrlSessionConfiguration::CookieStorage::SessionOnly:
      manager_->setCookieJar(new QNetworkCookieJar);
      break;
  }
}

void UrlSessionEngine::setUpTrust() {
  if (configuration_.additionalTrustedCertificates.isEmpty()) return;
  sslConfiguration_ = QSslConfiguration::defaultConfiguration();
  sslConfiguration_->setCaCertificates(QSslConfiguration::systemCaCertificates() +
                                       configuration_.additionalTrustedCertificates);
}

void UrlSessionEngine::setCredentialProvider(CredentialProvider provider) {
  std::lock_guard lock(providerMutex_);
  credentialProvider_ = std::move(provider);
}

std::optional<Credential> UrlSessionEngine::credentialFor(const ProtectionSpace& space) {
  // Asked under the lock so that a session being destroyed waits for the answer
  // instead of pulling the provider away mid-call.
  std::lock_guard lock(providerMutex_);
  if (!credentialProvider_) return std::nullopt;
  return credentialProvider_(space);
}

void UrlSessionEngine::adopt(const std::shared_ptr<UrlSessionTask>& task) {
  runningTasks_.insert(task);
}

void UrlSessionEngine::release(UrlSessionTask* task) {
  for (auto it = runningTasks_.begin(); it != runningTasks_.end(); ++it) {
    if (it->get() == task) {
      runningTasks_.erase(it);
      return;
    }
  }
}

void UrlSessionEngine::watch(QNetworkReply* reply, UrlSessionTask* task) {
  tasksByReply_.insert(reply, task);
}

void UrlSessionEngine::unwatch(QNetworkReply* reply) {
  tasksByReply_.remove(reply);
}

void UrlSessionEngine::cancelAll() {
  const std::vector<std::shared_ptr<UrlSessionTask>> tasks(runningTasks_.begin(), runningTasks_.end());
  for (const auto& task : tasks) task->stop(UrlSessionTask::StopReason::Cancelled);
}

void UrlSessionEngine::answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator) {
  if (UrlSessionTask* task = tasksByReply_.value(reply)) task->answerChallenge(reply, authenticator);
}

}  // namespace tidewell
