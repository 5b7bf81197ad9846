#pragma once

#include "platform/clouddb/CloudRecordZoneID.h"
#include "platform/clouddb/ServerChangeToken.h"
#include "store/ChangeToken.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tidewell {

class ManagedObjectContext;

// The change tokens of the database and of the shared zones, one Token row per
// identifier. A token is final when it closed a fetch that reached the end of its
// zone; a missing or unfinished token means the zone needs a full download.
// Every call runs on the context's queue; failures read as no token and saves that
// fail are logged, never thrown.
class ChangeTokenStore {
 public:
  explicit ChangeTokenStore(ManagedObjectContext& context) : context_(context) {}

  // Saves the context, so pending changes of the caller are committed with it.
  void save(const QString& identifier, const std::optional<ServerChangeToken>& token, bool final);
  std::optional<ChangeToken> load(const QString& identifier, std::optional<bool> final = std::nullopt);
  // The stored server token, or a null one.
  ServerChangeToken serverToken(const QString& identifier, std::optional<bool> final = std::nullopt);
  // With client data the save is conditional: it goes to the feed zone's slot, and
  // only while that slot still holds the token the client data names.
  void store(const CloudRecordZoneID& zoneID, const QByteArray& clientChangeTokenData,
             const std::optional<ServerChangeToken>& token, bool final);

 private:
  ManagedObjectContext& context_;
};

}  // namespace tidewell
