/*
 * Picks an article's cloud record ID and refuses names the database would not take, logging each
 * refused name at most once per process when logging is enabled.
 */
#include "cloud/CloudNames.h"

#include "store/AddressFunctions.h"
#include "store/AddressRedaction.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

#include <QSet>

#include <mutex>

namespace tidewell::CloudNames {

std::optional<CloudRecordID> itemRecordID(const QString& feedGuid, const QString& itemGuid,
                                          const QString& itemIdentifier) {
  const bool ownZone = StorageCommon::isAddressLike(feedGuid);
  const QString name = ownZone ? itemGuid : itemIdentifier;
  // The limit counts UTF-8 bytes, not characters: 200 characters of a two-byte script make 400
  // bytes and are refused.
  if (name.toUtf8().size() < 256 && !name.isEmpty())
    return CloudRecordID(name, zone(ownZone ? feedGuid : itemZone));
  if (!Settings::shared().defaultEnableLogging()) return std::nullopt;
  // Each refused name is reported once per process.
  static std::mutex mutex;
  // Guids and identifiers are tracked apart, so the same text refused as both is logged twice,
  // once for each kind.
  static QSet<QString> reportedGuids, reportedIdentifiers;
  std::lock_guard lock(mutex);
  QSet<QString>& reported = ownZone ? reportedGuids : reportedIdentifiers;
  if (reported.contains(name)) return std::nullopt;
  reported.insert(name);
  StorageCommon::log((ownZone ? QStringLiteral("Attempt to create invalid CKRecordID with itemGuid ")
                              : QStringLiteral("Attempt to create invalid CKRecordID with itemIdentifier ")) +
                     redactingAddresses(name));
  return std::nullopt;
}

}  // namespace tidewell::CloudNames
