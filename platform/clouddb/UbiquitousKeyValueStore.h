#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tidewell {

class PersistentDomain;

// The user's cloud key-value store: a few small values that follow the user
// from machine to machine. It lives as "KeyValueStore.plist" in the cloud
// container folder, beside the record database, and every instance of the
// program pointing at the same folder shares it, the way two Macs of one user
// share their iCloud store.
//
// Writes go to the file at once (locked, re-read, replaced atomically, like the
// preferences). A change that another instance made is announced by the signal
// and by the notification didChangeExternallyNotification, posted on the
// default notification centre with this store as its object and the changed
// keys and the reason in its user info; a change made here is never announced.
// All members are safe to call from any thread.
class UbiquitousKeyValueStore : public QObject {
  Q_OBJECT

 public:
  // The values of changeReasonKey.
  enum class ChangeReason {
    ServerChange = 0,
    InitialSyncChange = 1,
    QuotaViolationChange = 2,
    AccountChange = 3,
  };
  Q_ENUM(ChangeReason)

  static const QString
      didChangeExternallyNotification;   // "NSUbiquitousKeyValueStoreDidChangeExternallyNotification"
  static const QString changedKeysKey;   // a QStringList
  static const QString changeReasonKey;  // an int, see ChangeReason
  static const QString fileName;         // "KeyValueStore.plist"

  // The store of Paths::cloudContainer(), made on first use and kept for the
  // life of the process.
  static UbiquitousKeyValueStore& defaultStore();

  // The store of a container folder, which is made (mode 0700) when missing.
  explicit UbiquitousKeyValueStore(const QString& containerFolder, QObject* parent = nullptr);
  ~UbiquitousKeyValueStore() override;

  QString filePath() const;

  // Invalid when the key holds nothing.
  QVariant objectForKey(const QString& key) const;
  // Zero, false or none when the key is absent or holds another kind of value;
  // a number reads as an integer, a real or a Boolean alike.
  qint64 longLongForKey(const QString& key) const;
  double doubleForKey(const QString& key) const;
  bool boolForKey(const QString& key) const;
  std::optional<QString> stringForKey(const QString& key) const;
  std::optional<QByteArray> dataForKey(const QString& key) const;
  std::optional<QDateTime> dateForKey(const QString& key) const;
  std::optional<QVariantList> arrayForKey(const QString& key) const;
  std::optional<QVariantMap> dictionaryForKey(const QString& key) const;
  QVariantMap dictionaryRepresentation() const;

  // Stores a property-list value; an invalid QVariant removes the key.
  void setObject(const QVariant& value, const QString& key);
  void setLongLong(qint64 value, const QString& key);
  void setDouble(double value, const QString& key);
  void setBool(bool value, const QString& key);
  void setString(const QString& value, const QString& key);
  void removeObjectForKey(const QString& key);

  // Writes what a failed write left behind and picks up the other instances'
  // changes (announcing them). False when something could not be written.
  bool synchronize();

 signals:
  // On the thread that found the change: the main thread when the file watch
  // saw it, otherwise the thread whose read or write picked it up.
  void didChangeExternally(const QStringList& keys, tidewell::UbiquitousKeyValueStore::ChangeReason reason);

 private:
  void announceExternalChange(const QStringList& keys, ChangeReason reason);

  std::shared_ptr<PersistentDomain> domain_;
  quint64 listenerToken_ = 0;
};

}  // namespace tidewell
