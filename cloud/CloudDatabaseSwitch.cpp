/*
 * Switches sync to the database the settings now name, as one step on the sync queue. run compares
 * the configured login with the one in use, drains the token and device queues, and points the
 * container at the new server. On a real change it resets every sync mark and token. Then, with
 * sync on, it runs the account and zone check and starts a full sync.
 */
#include "cloud/CloudDatabaseSwitch.h"

#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudSyncDevice.h"
#include "mutations/MutationManager.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudServerSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/BlockOperation.h"
#include "platform/secrets/SecretStore.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "store/Token.h"

namespace tidewell {

namespace {

// The same login names the same database; a new password alone does not.
QString loginOf(const std::optional<PostgresServerAddress>& server) {
  // No server means the container folder, whose login is the empty string; inUse_ holds the same
  // empty string for it.
  if (!server) return {};
  return CloudServerSettings::passwordService(*server);
}

void logLine(const QString& line) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(line);
}

}  // namespace

CloudDatabaseSwitch::CloudDatabaseSwitch(CloudSyncDevice& device, SyncManager& syncManager,
                                         const std::optional<PostgresServerAddress>& inUse)
    : device_(device), syncManager_(syncManager), inUse_(loginOf(inUse)) {}

void CloudDatabaseSwitch::switchToConfiguredDatabase(std::function<void(std::optional<QString>)> done) {
  // The block captures this, so the switch must outlive the queued operation.
  auto operation = std::make_shared<BlockOperation>([this, done = std::move(done)] { run(done); });
  operation->setName(QStringLiteral("sync database switch"));
  syncManager_.syncQueue().addOperation(operation);
}

void CloudDatabaseSwitch::run(const std::function<void(std::optional<QString>)>& done) {
  const std::optional<PostgresServerAddress> server =
      CloudServerSettings::configuredServer(UserDefaults::standard(), SecretStore::shared());
  const QString login = loginOf(server);
  // This is compared before useServer, so reconnecting to the same login resets nothing.
  const bool otherDatabase = login != inUse_;
  // Downloads that pushes started read and keep change tokens: they end on the old
  // database before its tokens are dropped.
  syncManager_.tokenQueue().waitUntilAllOperationsAreFinished();
  device_.queue().waitUntilAllOperationsAreFinished();
  device_.container().useServer(server);
  inUse_ = login;
  if (otherDatabase) {
    logLine(server ? QStringLiteral("Sync database moved to ") + CloudServerSettings::addressText(*server)
                   : QStringLiteral("Sync database moved to this computer"));
    // Clearing the subscribed setting and the zones-checked flag makes the account check below
    // subscribe again and check or make the zones on the new database.
    markEverythingUnsent();
    Settings::shared().setDefaultCloudKitSubscribed(false);
    MutationManager::shared().setZonesChecked(false);
  }
  // With sync off, the switch ends after moving the connection and the marks; no check or sync
  // runs.
  if (!Settings::shared().defaultUseCloudKit()) {
    done(std::nullopt);
    return;
  }
  const std::optional<Error> error = CloudAccountCheck(device_).run(true);
  if (error) {
    logLine(error->localizedDescription);
    done(error->localizedDescription);
    return;
  }
  done(std::nullopt);
  // The first upload and the first download there: a full sync, once this step is
  // off the queue.
  syncManager_.sync();
}

void CloudDatabaseSwitch::markEverythingUnsent() {
  ManagedObjectContext& context = device_.context();
  context.performAndWait([&] {
    StoreError error;
    // Sync -1 marks a row as never sent. Rows with system == 1 are left alone, and each feed's own
    // change token is cleared too.
    for (ManagedObject* folder : context.fetch(
             FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("system != 1"))), &error))
      static_cast<Category*>(folder)->setSync(-1);
    for (ManagedObject* row : context.fetch(
             FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system != 1"))), &error)) {
      auto* feed = static_cast<Channel*>(row);
      feed->setSync(-1);
      feed->setToken(std::nullopt);
    }
    for (ManagedObject* item : context.fetch(FetchRequest(Item::entity()), &error))
      static_cast<Item*>(item)->setSync(-1);
    // Deleting every Token row drops the database and zone tokens, so no final token is found and
    // each zone is read from its beginning.
    for (ManagedObject* token : context.fetch(FetchRequest(Token::entity()), &error))
      context.deleteObject(token);
    // One save commits all the marks, and a failure is only logged.
    if (const auto failure = context.save()) logLine(failure->message);
  });
}

}  // namespace tidewell
