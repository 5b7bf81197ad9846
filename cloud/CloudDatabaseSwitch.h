#pragma once

#include "platform/clouddb/PostgresConnection.h"

#include <QString>

#include <functional>
#include <optional>

namespace tidewell {

class CloudSyncDevice;
class SyncManager;

// Moves this machine's sync from one sync database to another: the container
// folder or a PostgreSQL server, as the settings name it. The new database knows
// nothing of what this machine sent to the old one, so everything local counts as
// not yet sent and the change tokens start again; with sync on, the zones and push
// subscriptions are made there and the first upload follows, as when sync is
// switched on. The old database keeps its data.
class CloudDatabaseSwitch {
 public:
  // `inUse` is the database the device was opened on.
  CloudDatabaseSwitch(CloudSyncDevice& device, SyncManager& syncManager,
                      const std::optional<PostgresServerAddress>& inUse);

  // Runs on the sync queue, after the sync under way. `done` is called once, on a
  // background thread, with the account check's trouble or none.
  void switchToConfiguredDatabase(std::function<void(std::optional<QString> problem)> done);

 private:
  void run(const std::function<void(std::optional<QString>)>& done);
  void markEverythingUnsent();

  CloudSyncDevice& device_;
  SyncManager& syncManager_;
  QString inUse_;  // the login of the database in use, "" for the folder
};

}  // namespace tidewell
