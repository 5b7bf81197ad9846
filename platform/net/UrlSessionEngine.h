#pragma once

#include <QHash>
#include <QObject>
#include <QSslConfiguration>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/net/Credential.h"
#include "platform/net/ProtectionSpace.h"
#include "platform/net/UrlSessionConfiguration.h"

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

namespace tidewell {

class SerialExecutor;
class UrlSessionTask;

// The network-thread half of a session: its access manager with cache and
// cookie jar, and the tasks that are running. Lives as long as its session or
// its last running task, whichever is later.
class UrlSessionEngine : public QObject {
 public:
  using CredentialProvider = std::function<std::optional<Credential>(const ProtectionSpace&)>;

  // Lives on the network thread, where it is released too; its access manager is
  // made there with the first transfer.
  static std::shared_ptr<UrlSessionEngine> create(UrlSessionConfiguration configuration);
  // The one thread every session's transfers run on.
  static SerialExecutor& networkQueue();
  // Where a session of this configuration keeps its disk cache; empty when it keeps none.
  static QString cacheFolder(const UrlSessionConfiguration& configuration);
  // Waits, at most `timeoutMs`, until the network thread has finished what it is
  // doing. The application calls it as it goes: the process's exit tears down the
  // TLS library's global state, which a transfer still setting up must not be using.
  // True when the thread was idle in time.
  static bool waitForNetworkThreadIdle(int timeoutMs);
  // Called as the application object goes, before Qt's event delivery is torn
  // down: every access manager is let go of on the network thread, which ends the
  // transfer thread each keeps (one still running would crash the process when a
  // server closes a kept-alive connection after that point), and the network
  // thread stops; blocks handed to it later are dropped. Waits at most `timeoutMs`;
  // false when the thread was too busy to take the request in that time.
  static bool closeForExit(int timeoutMs);

  ~UrlSessionEngine() override;

  const UrlSessionConfiguration& configuration() const { return configuration_; }
  quint64 nextTaskIdentifier() { return nextTaskIdentifier_++; }

  void setCredentialProvider(CredentialProvider provider);
  std::optional<Credential> credentialFor(const ProtectionSpace& space);

  // Network thread only from here on.
  QNetworkAccessManager* manager();
  // The manager for a request that carries validators of the caller's own: the
  // same cookies and credentials, but no cache, which would answer the server's
  // 304 with its stored document.
  QNetworkAccessManager* managerWithoutCache();
  // Set only for a session with certificates of its own to trust.
  const std::optional<QSslConfiguration>& sslConfiguration();
  void adopt(const std::shared_ptr<UrlSessionTask>& task);
  void release(UrlSessionTask* task);
  void watch(QNetworkReply* reply, UrlSessionTask* task);
  void unwatch(QNetworkReply* reply);
  void cancelAll();

 private:
  explicit UrlSessionEngine(UrlSessionConfiguration configuration);
  void setUp();
  void releaseManagers();
  void setUpCache();
  void setUpCookies();
  void setUpTrust();
  void answerChallengesOf(QNetworkAccessManager* manager);
  void answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator);

  UrlSessionConfiguration configuration_;
  std::atomic<quint64> nextTaskIdentifier_{1};
  std::mutex providerMutex_;
  CredentialProvider credentialProvider_;
  QNetworkAccessManager* manager_ = nullptr;
  QNetworkAccessManager* managerWithoutCache_ = nullptr;
  // Not a plain member: making a QSslConfiguration loads the TLS backend.
  std::optional<QSslConfiguration> sslConfiguration_;
  std::set<std::shared_ptr<UrlSessionTask>> runningTasks_;
  QHash<QNetworkReply*, UrlSessionTask*> tasksByReply_;
};

}  // namespace tidewell
