#pragma once

#include "platform/clouddb/CloudError.h"
#include "platform/clouddb/CloudQuery.h"
#include "platform/clouddb/CloudQueryNotification.h"
#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudRecordZoneID.h"
#include "platform/clouddb/CloudSavePolicy.h"
#include "platform/clouddb/CloudSubscription.h"
#include "platform/clouddb/ServerChangeToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace tidewell::cloudserver {

// What both kinds of server share: dates as stored, subscriptions and change tokens
// in their stored forms, and the pushes a change gives.

constexpr qint64 kMillisecondsPerDay = 24 * 60 * 60 * 1000;
// A device that stopped collecting its pushes must not make the queue grow for ever.
constexpr qint64 kPushLifetimeMilliseconds = kMillisecondsPerDay;

qint64 nowMilliseconds();
QDateTime dateFromMilliseconds(qint64 milliseconds);
bool isCurrentUser(const CloudRecordZoneID& zoneID);
bool isDeviceIdentifier(const QString& deviceID);
// The names by which the record's asset values refer to the server's copies.
QSet<QString> assetNames(const QVariantMap& fields);

QByteArray encodeSubscription(const CloudSubscription& subscription);
std::optional<CloudSubscription> decodeSubscription(const QByteArray& bytes);

// A change token names a point of the server's change sequence for one zone (or
// the database, with an empty zone name); it is signed with the server's secret,
// so a token cannot be made up or taken to another zone.
struct TokenPosition {
  qint64 sequence = 0;
  // The caller has nothing to learn from deletions up to here, because its fetch
  // started from nothing after them.
  qint64 baseline = 0;
  qint64 deletionsAfter() const { return std::max(sequence, baseline); }
};
ServerChangeToken makeToken(const QByteArray& secret, const QString& zoneName, qint64 epoch,
                            const TokenPosition& position);
// Nothing when the token is not one of this server's for the zone and epoch.
std::optional<TokenPosition> readToken(const QByteArray& secret, const ServerChangeToken& token,
                                       const QString& zoneName, qint64 epoch);
// Where a fetch from `token` goes on: from nothing at `current` for a null token.
// Throws ChangeTokenExpired for a token that is not this zone's and epoch's, that
// reaches back before the deletions still kept (`horizon`, asked only then) or that
// points past `current`.
TokenPosition continuationOf(const QByteArray& secret, const ServerChangeToken& token, const QString& zoneName,
                             qint64 epoch, qint64 current, const std::function<qint64()>& horizon);

// A zone as both backends keep it.
struct ZoneRow {
  qint64 epoch = 0;
  bool userDeleted = false;
};
// Why a request of the zone's own user may not use it: unknown, or deleted by the user.
std::optional<CloudError> zoneError(const std::optional<ZoneRow>& row);
QByteArray newSecret();

struct RecordEvent {
  CloudQueryNotification::Reason reason;
  CloudRecord record;
};
// The encoded user-info dictionaries of the pushes the events give, in order.
std::vector<QByteArray> pushPayloads(const std::vector<RecordEvent>& events,
                                     const std::vector<CloudSubscription>& subscriptions);
std::optional<QVariantMap> decodePushPayload(const QByteArray& payload);

}  // namespace tidewell::cloudserver

namespace tidewell {

// How both kinds of server treat records: what a save leaves, what a delivery
// hands out, and the order of a query's matches.
struct CloudServerRecords {
  // Turns one value of a record's fields into another form (assets: from the
  // sender's file to the server's copy, or from the server's to the receiver's);
  // an invalid result drops the value.
  using AssetMap = std::function<QVariant(const QVariant& asset)>;
  static QVariant mapAssets(const QVariant& value, const AssetMap& map);
  // Whether any field holds an asset, alone or in a list.
  static bool holdsAssets(const QVariantMap& fields);

  // The record as the save leaves it on the server (dates and change tag still to
  // set), or the item's error. `deliver` gives the server's record for a
  // ServerRecordChanged error.
  struct SavePlan {
    std::optional<CloudRecord> stored;
    std::optional<CloudError> error;
  };
  static SavePlan planSave(const CloudRecord& record, const QVariantMap& sentFields,
                           const std::optional<CloudRecord>& existing, CloudSavePolicy policy,
                           const QDateTime& now,
                           const std::function<CloudRecord(const CloudRecord&)>& deliver);
  // Sets the stored record's change and what the caller gets back.
  static CloudRecord finishSave(const CloudRecord& sent, CloudRecord& stored, qint64 sequence,
                                const QDateTime& now);

  // The stored record as a caller gets it: only the desired keys, assets mapped.
  static CloudRecord deliverable(const CloudRecord& stored, const std::optional<QStringList>& desiredKeys,
                                 const AssetMap& map);

  // A stored row read back for a query.
  static CloudRecord queryRow(const QString& recordType, const CloudRecordID& recordID,
                              const QByteArray& fields, qint64 created, qint64 modified);
  // The IDs of the matches in the query's order.
  static std::vector<CloudRecordID> inQueryOrder(const CloudQuery& query, std::vector<CloudRecord> matches);

  // An atomic batch with a failed item fails every other item with BatchRequestFailed.
  template <typename Outcome>
  static bool failBatchIfAnyFailed(Outcome& outcome) {
    const auto failed = [](const auto& item) { return item.error.has_value(); };
    const bool anyFailed = std::any_of(outcome.saves.begin(), outcome.saves.end(), failed) ||
                           std::any_of(outcome.deletes.begin(), outcome.deletes.end(), failed);
    if (!anyFailed) return false;
    for (auto& save : outcome.saves)
      if (!save.error) save.error = CloudError(CloudError::BatchRequestFailed);
    for (auto& item : outcome.deletes)
      if (!item.error) item.error = CloudError(CloudError::BatchRequestFailed);
    return true;
  }
};

}  // namespace tidewell
