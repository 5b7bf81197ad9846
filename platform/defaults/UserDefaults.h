#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tidewell {

class PersistentDomain;

// Preferences with the lookup rules of the Mac's user defaults: a value the
// user (or the program) stored wins over a registered default, and the typed
// getters convert between numbers, Booleans and texts the same way.
//
// The stored values live in a property-list file that other processes (the
// widget, a second instance) may read and write at the same time; see
// PersistentDomain for how writes from two processes stay intact. Every change
// is written at once. All members are safe to call from any thread.
class UserDefaults : public QObject {
  Q_OBJECT

 public:
  using KeyObserver = std::function<void(const QString& key)>;

  // The application's own preferences: <Paths::config()>/quorvik.Tidewell.plist.
  // Made on first use and kept for the life of the process.
  static UserDefaults& standard();

  // The preferences of a suite. The app group's suite lives in the group folder,
  // <Paths::appGroup()>/Preferences/<suite>.plist, where the extensions find it;
  // any other suite beside the standard file in Paths::config(). An empty name,
  // or the application's own identifier, gives the standard file.
  explicit UserDefaults(const QString& suiteName, QObject* parent = nullptr);
  ~UserDefaults() override;

  QString filePath() const;

  // Values returned while no value is stored. Never written to the file; a
  // later registration replaces earlier ones key by key.
  void registerDefaults(const QVariantMap& registrationDictionary);

  // The stored value, else the registered one; invalid when neither exists.
  QVariant objectForKey(const QString& key) const;
  // A number is true when not zero; a text when it reads "YES" or "true" in
  // any case, or starts with a non-zero integer.
  bool boolForKey(const QString& key) const;
  // Reals are truncated toward zero and saturate; a text gives its leading integer.
  qint64 integerForKey(const QString& key) const;
  double doubleForKey(const QString& key) const;
  // A text, or the text of a number; none for anything else.
  std::optional<QString> stringForKey(const QString& key) const;
  // The remaining getters give none unless the value has exactly that type.
  std::optional<QDateTime> dateForKey(const QString& key) const;
  std::optional<QByteArray> dataForKey(const QString& key) const;
  std::optional<QVariantList> arrayForKey(const QString& key) const;
  std::optional<QVariantMap> dictionaryForKey(const QString& key) const;
  // Registered defaults overlaid with the stored values.
  QVariantMap dictionaryRepresentation() const;

  // Stores a property-list value (text, number, Boolean, date, data, list or
  // map of those); an invalid QVariant removes the key. A value of another
  // type is refused with a warning and changes nothing.
  void setObject(const QVariant& value, const QString& key);
  void setBool(bool value, const QString& key);
  void setInteger(qint64 value, const QString& key);
  void setDouble(double value, const QString& key);
  void removeObjectForKey(const QString& key);

  // Writes any change a failed write left behind and picks up changes from
  // other processes. False when something still could not be written.
  bool synchronize();

  // Calls the observer with the key whenever its stored value is set here or
  // found changed by another process: on the writing thread for writes made in
  // this process, on the main thread or the reading thread for the others.
  quint64 addObserver(const QString& key, KeyObserver observer);
  void removeObserver(quint64 token);

 signals:
  // Emitted after stored values changed, with their keys, on the same thread
  // the key observers are called on.
  void didChange(const QStringList& keys);

 private:
  void announce(const QStringList& keys);

  std::shared_ptr<PersistentDomain> domain_;
  quint64 listenerToken_ = 0;

  mutable QMutex mutex_;
  QVariantMap registered_;
  struct Observation {
    QString key;
    std::shared_ptr<KeyObserver> observer;
  };
  std::map<quint64, Observation> observations_;
  quint64 nextObservationToken_ = 1;
};

}  // namespace tidewell
