#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "store/SettingsKeys.h"
#include "store/SettingsServices.h"

namespace tidewell {

class KeyValueMirror;
class Notification;
class UbiquitousKeyValueStore;
class UserDefaults;

// The value types of the preferences, as the table in SettingsKeys.h names them.
namespace SettingsType {
using Boolean = bool;
using Integer = qint64;
using Float = double;
using Text = QString;
using OptionalText = std::optional<QString>;  // none removes the key
using Date = std::optional<QDateTime>;        // none removes the key
}  // namespace SettingsType

enum class SettingsKey {
#define TIDEWELL_SETTINGS_KEY(property, Property, storedKey, type, read, write) property,
  TIDEWELL_SETTINGS(TIDEWELL_SETTINGS_KEY)
#undef TIDEWELL_SETTINGS_KEY
};

// The application's preferences: one typed property per row of the table in
// SettingsKeys.h over the standard user defaults. Nothing is cached: a read
// goes to the defaults and applies the row's fallback, a write stores at once
// and then does what the row's write rule says (post a notification, announce
// the change, mirror to the cloud key-value store, re-arm the refresh timer…).
//
// Safe to use from any thread; setters post their notifications and emit
// their signals on the caller's thread.
class Settings : public QObject {
  Q_OBJECT

 public:
  // The one instance over the standard defaults and the default cloud store.
  static Settings& shared();

  Settings(UserDefaults& defaults, UbiquitousKeyValueStore& keyValueStore, QObject* parent = nullptr);
  ~Settings() override;

  static const QString defaultCustomFontNameKey;  // "defaultCustomFontName"
  // The user-defaults key of a preference (three differ from the property name).
  static QString key(SettingsKey key);
  static QString propertyName(SettingsKey key);
  static std::optional<SettingsKey> keyForProperty(const QString& propertyName);

  void setServices(SettingsServices services);
  // The services as last set; the counters behind the Dock badge redraw it through them.
  SettingsServices services() const;

  // Registers the built-in defaults, then the resource "defaultPreferences"
  // over them. Once per launch.
  void initDefaultSettings();

  // The cloud mirror: copy the current cloud values in once, and apply
  // another machine's change notification. See KeyValueMirror.
  void refreshUserDefaults();
  void updateUserDefaults(const Notification& notification);
  // Has every external change of the cloud store reach updateUserDefaults on
  // the main queue; what the cloud-settings observer sets up when iCloud is on.
  void observeKeyValueStoreChanges();

  // By key, for key-path clients such as the settings window: the value as
  // the typed getter returns it (invalid for an absent optional), and a write
  // that converts to the preference's type and follows its write rule.
  QVariant value(SettingsKey key) const;
  void setValue(SettingsKey key, const QVariant& value);

#define TIDEWELL_SETTINGS_ACCESSORS(property, Property, storedKey, type, read, write) \
  SettingsType::type property() const {                                               \
    return get<SettingsType::type>(SettingsKey::property);                            \
  }                                                                                   \
  void set##Property(const SettingsType::type& value) {                               \
    set(SettingsKey::property, value);                                                \
  }
  TIDEWELL_SETTINGS(TIDEWELL_SETTINGS_ACCESSORS)
#undef TIDEWELL_SETTINGS_ACCESSORS

  // Reads the font size as shown, changes it and writes it back through the
  // setter, so a step past 5 or 50 is dropped like any other such write.
  void modifyDefaultFontSize(const std::function<qint64(qint64)>& change);

 signals:
  // Key-value observation: the property name of a preference (or the key of
  // a mirrored value without a property) about to change and changed.
  void willChangeValue(const QString& key);
  void didChangeValue(const QString& key);

 private:
  template <typename T>
  T get(SettingsKey key) const {
    const QVariant stored = value(key);
    if constexpr (std::is_same_v<T, std::optional<QString>>)
      return stored.isValid() ? T(stored.toString()) : std::nullopt;
    else if constexpr (std::is_same_v<T, std::optional<QDateTime>>)
      return stored.isValid() ? T(stored.toDateTime()) : std::nullopt;
    else
      return stored.value<T>();
  }

  template <typename T>
  void set(SettingsKey key, const T& newValue) {
    if constexpr (std::is_same_v<T, std::optional<QString>> || std::is_same_v<T, std::optional<QDateTime>>)
      setValue(key, newValue ? QVariant::fromValue(*newValue) : QVariant());
    else
      setValue(key, QVariant::fromValue(newValue));
  }

  void store(SettingsKey key, const QVariant& value);
  void rearmRefreshTimer();

  UserDefaults& defaults_;
  std::unique_ptr<KeyValueMirror> mirror_;
  mutable QMutex servicesMutex_;
  SettingsServices services_;
};

}  // namespace tidewell
