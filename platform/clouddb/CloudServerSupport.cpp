#include "platform/clouddb/CloudServerSupport.h"

#include "platform/clouddb/CloudAsset.h"
#include "platform/clouddb/CloudFieldCoding.h"
#include "platform/clouddb/CloudRecordKeyValueObject.h"

#include <QDataStream>
#include <QIODevice>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

namespace tidewell::cloudserver {

namespace {

constexpr quint32 kTokenMagic = 0x54574354;         // "TWCT"
constexpr quint32 kSubscriptionMagic = 0x54574353;  // "TWCS"
constexpr int kTokenSignatureLength = 16;

void collectAssetNames(const QVariant& value, QSet<QString>& names) {
  if (value.typeId() == qMetaTypeId<CloudAsset>()) {
    names.insert(value.value<CloudAsset>().filePath());
  } else if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& element : value.toList()) collectAssetNames(element, names);
  }
}

QByteArray signature(const QByteArray& payload, const QByteArray& secret) {
  return QMessageAuthenticationCode::hash(payload, secret, QCryptographicHash::Sha256)
      .left(kTokenSignatureLength);
}

int optionForReason(CloudQueryNotification::Reason reason) {
  switch (reason) {
    case CloudQueryNotification::RecordCreated:
      return CloudSubscription::FiresOnRecordCreation;
    case CloudQueryNotification::RecordUpdated:
      return CloudSubscription::FiresOnRecordUpdate;
    case CloudQueryNotification::RecordDeleted:
      return CloudSubscription::FiresOnRecordDeletion;
  }
  return 0;
}

}  // namespace

qint64 nowMilliseconds() {
  return QDateTime::currentMSecsSinceEpoch();
}

QDateTime dateFromMilliseconds(qint64 milliseconds) {
  return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

bool isCurrentUser(const CloudRecordZoneID& zoneID) {
  return zoneID.ownerName() == CloudRecordZoneID::kCurrentUserName;
}

bool isDeviceIdentifier(const QString& deviceID) {
  const QUuid uuid = QUuid::fromString(deviceID);
  return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == deviceID;
}

QSet<QString> assetNames(const QVariantMap& fields) {
  QSet<QString> names;
  for (const QVariant& value : fields) collectAssetNames(value, names);
  return names;
}

QByteArray encodeSubscription(const CloudSubscription& subscription) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_6_0);
  stream << kSubscriptionMagic << subscription.subscriptionID << subscription.recordType
         << subscription.predicate.format() << qint32(subscription.options) << subscription.zoneID.has_value()
         << (subscription.zoneID ? subscription.zoneID->zoneName() : QString())
         << subscription.notificationInfo.desiredKeys
         << subscription.notificationInfo.shouldSendContentAvailable;
  return bytes;
}

std::optional<CloudSubscription> decodeSubscription(const QByteArray& bytes) {
  QDataStream stream(bytes);
  stream.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  CloudSubscription subscription;
  QString predicateFormat;
  qint32 options = 0;
  bool hasZone = false;
  QString zoneName;
  stream >> magic >> subscription.subscriptionID >> subscription.recordType >> predicateFormat >> options >>
      hasZone >> zoneName >> subscription.notificationInfo.desiredKeys >>
      subscription.notificationInfo.shouldSendContentAvailable;
  if (magic != kSubscriptionMagic || stream.status() != QDataStream::Ok) return std::nullopt;
  subscription.predicate = Predicate::fromFormat(predicateFormat);
  subscription.options = options;
  if (hasZone) subscription.zoneID = CloudRecordZoneID(zoneName);
  return subscription;
}

ServerChangeToken makeToken(const QByteArray& secret, const QString& zoneName, qint64 epoch,
                            const TokenPosition& position) {
  QByteArray payload;
  QDataStream stream(&payload, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_6_0);
  stream << kTokenMagic << zoneName << epoch << position.sequence << position.baseline;
  return ServerChangeToken::fromData(payload + signature(payload, secret));
}

std::optional<TokenPosition> readToken(const QByteArray& secret, const ServerChangeToken& token,
                                       const QString& zoneName, qint64 epoch) {
  const QByteArray& data = token.data();
  if (data.size() <= kTokenSignatureLength) return std::nullopt;
  const QByteArray payload = data.left(data.size() - kTokenSignatureLength);
  if (signature(payload, secret) != data.right(kTokenSignatureLength)) return std::nullopt;
  QDataStream stream(payload);
  stream.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  QString tokenZone;
  qint64 tokenEpoch = 0;
  TokenPosition position;
  stream >> magic >> tokenZone >> tokenEpoch >> position.sequence >> position.baseline;
  if (stream.status() != QDataStream::Ok || magic != kTokenMagic || tokenZone != zoneName ||
      tokenEpoch != epoch)
    return std::nullopt;
  return position;
}

TokenPosition continuationOf(const QByteArray& secret, const ServerChangeToken& token, const QString& zoneName,
                             qint64 epoch, qint64 current, const std::function<qint64()>& horizon) {
  if (token.isNull()) return TokenPosition{0, current};
  const std::optional<TokenPosition> position = readToken(secret, token, zoneName, epoch);
  if (!position || position->deletionsAfter() < horizon() || position->deletionsAfter() > current)
    throw CloudError(CloudError::ChangeTokenExpired);
  return *position;
}

std::optional<CloudError> zoneError(const std::optional<ZoneRow>& row) {
  if (!row) return CloudError(CloudError::ZoneNotFound);
  if (row->userDeleted) return CloudError(CloudError::UserDeletedZone);
  return std::nullopt;
}

QByteArray newSecret() {
  QByteArray secret(32, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(secret.data()),
                                       reinterpret_cast<quint32*>(secret.data() + secret.size()));
  return secret;
}

std::vector<QByteArray> pushPayloads(const std::vector<RecordEvent>& events,
                                     const std::vector<CloudSubscription>& subscriptions) {
  std::vector<QByteArray> payloads;
  for (const RecordEvent& event : events) {
    const CloudRecordKeyValueObject object(event.record);
    for (const CloudSubscription& subscription : subscriptions) {
      if (subscription.recordType != event.record.recordType()) continue;
      if (!(subscription.options & optionForReason(event.reason))) continue;
      if (subscription.zoneID &&
          subscription.zoneID->zoneName() != event.record.recordID().zoneID().zoneName())
        continue;
      if (!subscription.predicate.isNull() && !subscription.predicate.evaluate(&object)) continue;
      CloudQueryNotification notification;
      notification.subscriptionID = subscription.subscriptionID;
      notification.queryNotificationReason = event.reason;
      notification.recordID = event.record.recordID();
      if (event.reason != CloudQueryNotification::RecordDeleted) {
        for (const QString& key : subscription.notificationInfo.desiredKeys) {
          const QVariant value = CloudQueryNotification::pushValue(event.record.objectForKey(key));
          if (value.isValid()) notification.recordFields.insert(key, value);
        }
      }
      QByteArray payload;
      QDataStream stream(&payload, QIODevice::WriteOnly);
      stream.setVersion(QDataStream::Qt_6_0);
      stream << notification.toRemoteNotification();
      payloads.push_back(std::move(payload));
    }
  }
  return payloads;
}

std::optional<QVariantMap> decodePushPayload(const QByteArray& payload) {
  QDataStream stream(payload);
  stream.setVersion(QDataStream::Qt_6_0);
  QVariantMap userInfo;
  stream >> userInfo;
  if (stream.status() != QDataStream::Ok) return std::nullopt;
  return userInfo;
}

}  // namespace tidewell::cloudserver

namespace tidewell {

QVariant CloudServerRecords::mapAssets(const QVariant& value, const AssetMap& map) {
  if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list;
    for (const QVariant& element : value.toList()) {
      const QVariant mapped = mapAssets(element, map);
      if (mapped.isValid()) list.append(mapped);
    }
    return list;
  }
  if (value.typeId() != qMetaTypeId<CloudAsset>()) return value;
  return map(value);
}

bool CloudServerRecords::holdsAssets(const QVariantMap& fields) {
  const int assetType = qMetaTypeId<CloudAsset>();
  for (const QVariant& value : fields) {
    if (value.typeId() == assetType) return true;
    if (value.typeId() != QMetaType::QVariantList) continue;
    for (const QVariant& element : value.toList())
      if (element.typeId() == assetType) return true;
  }
  return false;
}

CloudServerRecords::SavePlan CloudServerRecords::planSave(
    const CloudRecord& record, const QVariantMap& sentFields, const std::optional<CloudRecord>& existing,
    CloudSavePolicy policy, const QDateTime& now,
    const std::function<CloudRecord(const CloudRecord&)>& deliver) {
  CloudRecord stored(record.recordType(), record.recordID());
  if (!existing) {
    // A record fetched earlier and deleted since may not silently come back.
    if (!record.recordChangeTag().isEmpty() && policy == CloudSavePolicy::IfServerRecordUnchanged)
      return {std::nullopt, CloudError(CloudError::UnknownItem)};
    stored.fields_ = sentFields;
    stored.creationDate_ = now;
    return {stored, std::nullopt};
  }
  const CloudRecord& current = *existing;
  if (current.recordType() != record.recordType())
    return {std::nullopt, CloudError(CloudError::InvalidArguments)};
  const bool unknownToClient = record.recordChangeTag().isEmpty() && policy != CloudSavePolicy::AllKeys;
  const bool changedSince = policy == CloudSavePolicy::IfServerRecordUnchanged &&
                            record.recordChangeTag() != current.recordChangeTag();
  if (unknownToClient || changedSince) {
    CloudError error(CloudError::ServerRecordChanged);
    error.setServerRecord(deliver(current));
    return {std::nullopt, error};
  }
  stored.fields_ = current.fields_;
  // The changed keys are each listed once; with every key, the sent fields are all put
  // in as well.
  const auto putIn = [&](const QString& key) {
    const auto sent = sentFields.constFind(key);
    if (sent != sentFields.cend())
      stored.fields_.insert(key, *sent);
    else
      stored.fields_.remove(key);
  };
  for (const QString& key : record.changedKeys_) putIn(key);
  if (policy == CloudSavePolicy::AllKeys)
    for (auto sent = sentFields.cbegin(); sent != sentFields.cend(); ++sent)
      stored.fields_.insert(sent.key(), sent.value());
  stored.creationDate_ = current.creationDate();
  return {stored, std::nullopt};
}

CloudRecord CloudServerRecords::finishSave(const CloudRecord& sent, CloudRecord& stored, qint64 sequence,
                                           const QDateTime& now) {
  stored.modificationDate_ = now;
  stored.recordChangeTag_ = QString::number(sequence, 36);
  CloudRecord saved = sent;
  saved.creationDate_ = stored.creationDate_;
  saved.modificationDate_ = stored.modificationDate_;
  saved.recordChangeTag_ = stored.recordChangeTag_;
  saved.changedKeys_.clear();
  return saved;
}

CloudRecord CloudServerRecords::deliverable(const CloudRecord& stored,
                                            const std::optional<QStringList>& desiredKeys,
                                            const AssetMap& map) {
  CloudRecord record = stored;
  record.fields_.clear();
  for (auto field = stored.fields_.cbegin(); field != stored.fields_.cend(); ++field) {
    if (desiredKeys && !desiredKeys->contains(field.key())) continue;
    const QVariant value = mapAssets(field.value(), map);
    if (value.isValid()) record.fields_.insert(field.key(), value);
  }
  record.changedKeys_.clear();
  return record;
}

CloudRecord CloudServerRecords::queryRow(const QString& recordType, const CloudRecordID& recordID,
                                         const QByteArray& fields, qint64 created, qint64 modified) {
  CloudRecord record(recordType, recordID);
  record.fields_ = CloudFieldCoding::decode(fields).value_or(QVariantMap());
  record.creationDate_ = cloudserver::dateFromMilliseconds(created);
  record.modificationDate_ = cloudserver::dateFromMilliseconds(modified);
  return record;
}

std::vector<CloudRecordID> CloudServerRecords::inQueryOrder(const CloudQuery& query,
                                                            std::vector<CloudRecord> matches) {
  std::stable_sort(matches.begin(), matches.end(), [&](const CloudRecord& left, const CloudRecord& right) {
    const CloudRecordKeyValueObject leftObject(left);
    const CloudRecordKeyValueObject rightObject(right);
    for (const SortDescriptor& descriptor : query.sortDescriptors) {
      const int order = descriptor.compare(&leftObject, &rightObject);
      if (order != 0) return order < 0;
    }
    return false;
  });
  std::vector<CloudRecordID> recordIDs;
  recordIDs.reserve(matches.size());
  for (const CloudRecord& record : matches) recordIDs.push_back(record.recordID());
  return recordIDs;
}

}  // namespace tidewell
