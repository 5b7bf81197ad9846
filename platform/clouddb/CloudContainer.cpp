/*
 * Builds one device's view of the sync store. Each container gets a fresh random device identifier
 * and its own fault injector, then opens a CloudDatabase either on a local folder through
 * CloudServer or on a PostgreSQL server. The current database sits behind databaseMutex_;
 * useServer swaps it and keeps the old one in retiredDatabases_, so work already holding it still
 * finds it open. Push registration lives behind pushMutex_, and the queue and handler are
 * remembered so a swap can rebuild the receiver against the new server. accountStatus reads the
 * fault injector first and only asks a real server when the injected status is Available.
 */
#include "platform/clouddb/CloudContainer.h"

#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudPushReceiver.h"
#include "platform/clouddb/CloudServer.h"
#include "platform/clouddb/CloudServerSettings.h"
#include "platform/clouddb/PostgresCloudServer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Paths.h"
#include "platform/secrets/SecretStore.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <QUuid>

namespace tidewell {

Q_LOGGING_CATEGORY(cloudContainerLog, "tidewell.clouddb.container")

namespace {

// A failed open still yields a CloudDatabase, with a null server and the problem text kept, so
// later operations are refused through admissionError instead of the caller getting no database at
// all.
std::shared_ptr<CloudDatabase> openDatabase(const QString& folder, const QString& deviceIdentifier,
                                            const std::shared_ptr<CloudFaultInjector>& faultInjector) {
  QString problem;
  std::shared_ptr<CloudServer> server = CloudServer::open(folder, &problem);
  if (!server)
    qCWarning(cloudContainerLog).noquote()
        << QStringLiteral("Could not open the cloud container %1: %2").arg(folder, problem);
  return std::make_shared<CloudDatabase>(std::move(server), problem, deviceIdentifier, faultInjector);
}

std::shared_ptr<CloudDatabase> openServerDatabase(const PostgresServerAddress& address, const QString& folder,
                                                  const QString& deviceIdentifier,
                                                  const std::shared_ptr<CloudFaultInjector>& faultInjector) {
  QString problem;
  // PostgresCloudServer may return a server and still fill in problem; that text is then only
  // logged, because CloudDatabase reports serverProblem_ only when its server is null.
  std::shared_ptr<CloudServer> server = PostgresCloudServer::open(address, folder, &problem);
  if (!server)
    qCWarning(cloudContainerLog).noquote()
        << QStringLiteral("Could not open the cloud database on %1: %2").arg(address.host, problem);
  else if (!problem.isEmpty())
    qCWarning(cloudContainerLog).noquote() << problem;
  return std::make_shared<CloudDatabase>(std::move(server), problem, deviceIdentifier, faultInjector);
}

}  // namespace

CloudContainer& CloudContainer::defaultContainer() {
  // Never destroyed: background operations may still run while the process exits.
  static CloudContainer* const container = [] {
    // A configured server, read from user defaults and the secret store, takes precedence over the
    // local folder; the choice is made once, on the first call, and later settings changes do not
    // affect it.
    if (const std::optional<PostgresServerAddress> server =
            CloudServerSettings::configuredServer(UserDefaults::standard(), SecretStore::shared()))
      return new CloudContainer(Paths::cloudContainerIdentifier(), Paths::cloudContainer(), *server);
    return new CloudContainer(Paths::cloudContainerIdentifier(), Paths::cloudContainer());
  }();
  return *container;
}

// database_ is initialised last because it is declared after folder_, deviceIdentifier_ and
// faultInjector_, which it reads; reordering those fields in the header would hand it unset
// values.
CloudContainer::CloudContainer(QString containerIdentifier, QString folder)
    : containerIdentifier_(std::move(containerIdentifier)),
      folder_(std::move(folder)),
      deviceIdentifier_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      faultInjector_(std::make_shared<CloudFaultInjector>()),
      database_(openDatabase(folder_, deviceIdentifier_, faultInjector_)) {}

CloudContainer::CloudContainer(QString containerIdentifier, QString folder,
                               const PostgresServerAddress& server)
    : containerIdentifier_(std::move(containerIdentifier)),
      folder_(std::move(folder)),
      deviceIdentifier_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      faultInjector_(std::make_shared<CloudFaultInjector>()),
      database_(openServerDatabase(server, folder_, deviceIdentifier_, faultInjector_)) {}

// Tears down the push receiver and forgets the handler under pushMutex_ before the fields are
// destroyed.
CloudContainer::~CloudContainer() {
  unregisterForRemoteNotifications();
}

// Returns a shared copy, so the caller keeps this database alive even if useServer swaps it a
// moment later.
std::shared_ptr<CloudDatabase> CloudContainer::privateCloudDatabase() const {
  std::lock_guard lock(databaseMutex_);
  return database_;
}

void CloudContainer::useServer(const std::optional<PostgresServerAddress>& server) {
  // The new database is opened before the lock is taken, so a slow connection does not block
  // callers of privateCloudDatabase.
  std::shared_ptr<CloudDatabase> database =
      server ? openServerDatabase(*server, folder_, deviceIdentifier_, faultInjector_)
             : openDatabase(folder_, deviceIdentifier_, faultInjector_);
  {
    std::lock_guard lock(databaseMutex_);
    // The old database is kept, not dropped; retiredDatabases_ gains one entry per call and is
    // never trimmed.
    retiredDatabases_.push_back(std::move(database_));
    database_ = std::move(database);
  }
  std::lock_guard lock(pushMutex_);
  // The receiver is rebuilt only when one currently exists and a queue was registered.
  if (!pushReceiver_ || !pushQueue_) return;
  pushReceiver_.reset();
  // privateCloudDatabase takes databaseMutex_ while pushMutex_ is held;
  // registerForRemoteNotifications nests them in the same order, and any new code must too.
  if (const std::shared_ptr<CloudServer> newServer = privateCloudDatabase()->server())
    pushReceiver_ =
        std::make_unique<CloudPushReceiver>(newServer, deviceIdentifier_, *pushQueue_, pushHandler_);
}

void CloudContainer::accountStatus(AccountStatusCompletion completion) const {
  // The server is captured now, on the calling thread, so a later useServer does not change which
  // server this check talks to.
  QThreadPool::globalInstance()->start([completion = std::move(completion), faultInjector = faultInjector_,
                                        server = privateCloudDatabase()->server()] {
    // An injected status error wins; otherwise the injected status decides, and only Available
    // goes on to a server check. Example: injected NoAccount completes with NoAccount and no
    // error, without touching the server.
    std::optional<CloudError> error = faultInjector->accountStatusError();
    CloudAccountStatus status =
        error ? CloudAccountStatus::CouldNotDetermine : faultInjector->accountStatus();
    // With a null server (container not opened) an injected Available is reported as Available
    // with no error.
    if (!error && status == CloudAccountStatus::Available && server) {
      error = server->checkAccount();
      if (error)
        status = error->code() == CloudError::NotAuthenticated ? CloudAccountStatus::NoAccount
                                                               : CloudAccountStatus::CouldNotDetermine;
    }
    // The completion runs on a thread of the global pool, not on any TargetQueue.
    completion(status, error);
  });
}

void CloudContainer::registerForRemoteNotifications(TargetQueue queue, RemoteNotificationHandler handler) {
  std::lock_guard lock(pushMutex_);
  // The old receiver is destroyed before the new queue and handler are stored.
  pushReceiver_.reset();
  pushQueue_ = queue;
  pushHandler_ = std::move(handler);
  // With no server the registration is still remembered without a receiver, so
  // isRegisteredForRemoteNotifications reports true.
  if (const std::shared_ptr<CloudServer> server = privateCloudDatabase()->server())
    pushReceiver_ = std::make_unique<CloudPushReceiver>(server, deviceIdentifier_, queue, pushHandler_);
}

bool CloudContainer::isRegisteredForRemoteNotifications() {
  std::lock_guard lock(pushMutex_);
  // Reports that a queue was registered, not that a receiver is actually listening.
  return pushQueue_.has_value();
}

void CloudContainer::unregisterForRemoteNotifications() {
  std::lock_guard lock(pushMutex_);
  pushReceiver_.reset();
  pushQueue_.reset();
  pushHandler_ = nullptr;
}

}  // namespace tidewell
