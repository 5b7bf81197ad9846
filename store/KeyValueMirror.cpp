/*
 * Carries a fixed set of preferences between the user defaults and the cloud key-value store in
 * both directions. storeMirrored encodes one local write into the store, pull copies the store
 * into the defaults, and applyExternalChange, reached through observeExternalChanges on the main
 * queue, copies each announced key. Every copy into the defaults is wrapped in the willChange and
 * didChange announcements, and only values that pass the range and encoding checks replace local
 * ones.
 */
#include "store/KeyValueMirror.h"

#include <QDateTime>
#include <QStringList>

#include "platform/clouddb/UbiquitousKeyValueStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/TargetQueue.h"
#include "store/NotificationNames.h"

namespace tidewell {

namespace {

const QString lastCleanDateKey = QStringLiteral("syncLastCleanDate");
const QString uploadItemsInstantlyKey = QStringLiteral("syncUploadItemsInstantly");

// In the order the pull copies them.
const QStringList& periodKeys() {
  static const QStringList keys{QStringLiteral("syncReadRemovalPeriod"),
                                QStringLiteral("syncUnreadRemovalPeriod"), QStringLiteral("syncCleanPeriod")};
  return keys;
}

const QStringList& switchKeys() {
  static const QStringList keys{
      QStringLiteral("twitterDownloadRetweets"), QStringLiteral("twitterDownloadLikes"),
      QStringLiteral("twitterDownloadReplies"), QStringLiteral("twitterDownloadAdditionalReplies")};
  return keys;
}

// Another machine may only hand over a period the preferences can hold: at least
// two days, or the "keep for ever" sentinel.
bool usablePeriod(qint64 period) {
  // Example: 0 or 1 is refused, 2 and 99999 pass, 100000 is refused.
  return period >= 2 && period <= 99999;
}

std::optional<QStringList> textList(const QVariant& value) {
  // A list is accepted only when every entry is a string; one other entry rejects the whole list,
  // and applyExternalChange then ignores the notification without posting.
  if (value.metaType().id() == QMetaType::QStringList) return value.toStringList();
  if (value.metaType().id() != QMetaType::QVariantList) return std::nullopt;
  QStringList texts;
  for (const QVariant& entry : value.toList()) {
    if (entry.metaType().id() != QMetaType::QString) return std::nullopt;
    texts.append(entry.toString());
  }
  return texts;
}

}  // namespace

KeyValueMirror::KeyValueMirror(UserDefaults& defaults, UbiquitousKeyValueStore& store,
                               Announcement willChange, Announcement didChange)
    : defaults_(defaults),
      store_(store),
      willChange_(std::move(willChange)),
      didChange_(std::move(didChange)) {}

KeyValueMirror::~KeyValueMirror() {
  // Removing the observer stops the callback, which holds this raw pointer, from running after
  // destruction.
  if (observation_) NotificationCenter::defaultCenter().removeObserver(*observation_);
}

void KeyValueMirror::storeMirrored(const QString& key, const QVariant& value) {
  // Booleans become 1 or -1 so that 0 stays free for never set; integers and every other type go
  // through toLongLong.
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      store_.setLongLong(value.toBool() ? 1 : -1, key);
      break;
    case QMetaType::QDateTime:
      store_.setObject(value, key);
      break;
    case QMetaType::UnknownType:
      store_.removeObjectForKey(key);
      break;
    default:
      store_.setLongLong(value.toLongLong(), key);
      break;
  }
  store_.synchronize();
}

void KeyValueMirror::pull() {
  // Synchronising first lets the reads below see the store's latest values.
  store_.synchronize();
  for (const QString& key : periodKeys()) copyPeriod(key);
  for (const QString& key : switchKeys()) copySwitch(key);
  if (const std::optional<QDateTime> date = store_.dateForKey(lastCleanDateKey))
    defaults_.setObject(*date, lastCleanDateKey);
  // Other machines see this key change through their own external-change handling and take it as
  // this machine's pull.
  store_.setBool(true, uploadItemsInstantlyKey);
  store_.synchronize();
}

// A period of 0 or less is another machine's "not set"; it never replaces ours.
void KeyValueMirror::copyPeriod(const QString& key) {
  const qint64 period = store_.longLongForKey(key);
  if (!usablePeriod(period)) return;
  willChange_(key);
  defaults_.setInteger(period, key);
  didChange_(key);
}

void KeyValueMirror::copySwitch(const QString& key) {
  const qint64 encoded = store_.longLongForKey(key);
  // Any nonzero value other than 1, including -1, turns the switch off.
  if (encoded == 0) return;
  willChange_(key);
  defaults_.setBool(encoded == 1, key);
  didChange_(key);
}

void KeyValueMirror::applyExternalChange(const Notification& notification) {
  if (notification.userInfo().isEmpty()) return;
  const std::optional<QStringList> changedKeys =
      textList(notification.userInfo().value(UbiquitousKeyValueStore::changedKeysKey));
  if (!changedKeys) return;
  for (const QString& key : *changedKeys) {
    // Only the mirrored preferences; any other key another machine wrote stays there.
    if (key == lastCleanDateKey) {
      willChange_(key);
      // The announcements go out even when the store holds no date, and the defaults then stay as
      // they were.
      if (const std::optional<QDateTime> date = store_.dateForKey(key)) defaults_.setObject(*date, key);
      didChange_(key);
    } else if (periodKeys().contains(key)) {
      copyPeriod(key);
    } else if (key == uploadItemsInstantlyKey) {
      // Another machine's pull announcing itself.
      willChange_(key);
      // Zero or a negative number leaves the local value untouched.
      if (const qint64 number = store_.longLongForKey(key); number > 0) defaults_.setInteger(number, key);
      didChange_(key);
    } else if (switchKeys().contains(key)) {
      // A switch gone from the store was turned back to "never set" elsewhere.
      if (store_.longLongForKey(key) == 0)
        defaults_.removeObjectForKey(key);
      else
        copySwitch(key);
    }
  }
  // Posted once per notification after all keys, also when none of them was mirrored.
  NotificationCenter::defaultCenter().post(NotificationName::ubiquitousKeyValueStoreChanged);
}

void KeyValueMirror::observeExternalChanges() {
  // A second call keeps the first observation, so each change is applied once.
  if (observation_) return;
  // Only changes announced for this store object reach the handler.
  observation_ = NotificationCenter::defaultCenter().addObserver(
      UbiquitousKeyValueStore::didChangeExternallyNotification, Notification::objectFor(&store_),
      TargetQueue::main(), [this](const Notification& notification) { applyExternalChange(notification); });
}

}  // namespace tidewell
