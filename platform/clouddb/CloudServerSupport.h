#pragma once

#include "platform/clouddb/CloudQueryNotification.h"
#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudRecordZoneID.h"
#include "platform/clouddb/CloudSubscription.h"
#include "platform/clouddb/ServerChangeToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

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
