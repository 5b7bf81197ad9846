/*
 * Implements Settings as a table over the user defaults. The settings macro becomes a constexpr
 * array of rows, one per SettingsKey, each pairing a stored key and value kind with a read rule
 * and a write rule. The typed accessors and the by-key value/setValue all reach their row through
 * rowOf. value reads the defaults by kind and applies the read rule. setValue converts with
 * asKind, drops integers outside the accepted range, stores, then carries out the write rule's
 * side effects. Services are kept under a mutex and copied out before use, and cloud mirroring is
 * handed to KeyValueMirror, whose callbacks re-emit this object's change signals.
 */
#include "store/Settings.h"

#include <QCoreApplication>
#include <QLatin1String>

#include <iterator>
#include <limits>

#include "platform/clouddb/UbiquitousKeyValueStore.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "resources/Resources.h"
#include "store/KeyValueMirror.h"
#include "store/NotificationNames.h"
#include "store/ViewState.h"

namespace tidewell {

namespace {

// The storage kind of a row; it picks the defaults getter in value and the conversion in asKind.
enum class ValueKind { Boolean, Integer, Float, Text, OptionalText, Date };

// What a read returns beyond the stored value. Bounds and replacements are
// numbers for Integer and Float rows; text rows only know absentReads.
struct ReadRule {
  enum class Kind { AsStored, ZeroReads, BelowReads, AboveReads, OutsideReads, AbsentReads };
  Kind kind = Kind::AsStored;
  double low = 0;
  double high = 0;
  double replacement = 0;
  const char* text = nullptr;

  // Compares in double so one rule serves Integer and Float rows: zeroReads(4) turns a stored 0
  // into 4, and belowReads(5, 12) turns 3 into 12 but keeps 5. AsStored and AbsentReads never
  // replace here; the text fallback is read in value.
  template <typename Number>
  Number apply(Number stored) const {
    const auto value = static_cast<double>(stored);
    const bool replaced = (kind == Kind::ZeroReads && value == 0) ||
                          (kind == Kind::BelowReads && value < low) ||
                          (kind == Kind::AboveReads && value > high) ||
                          (kind == Kind::OutsideReads && (value < low || value > high));
    return replaced ? static_cast<Number>(replacement) : stored;
  }
};

// constexpr builders so each row of the table is formed at compile time; only absentReads fills
// text.
constexpr ReadRule asStored() {
  return {};
}
constexpr ReadRule zeroReads(double replacement) {
  return {ReadRule::Kind::ZeroReads, 0, 0, replacement, nullptr};
}
constexpr ReadRule belowReads(double low, double replacement) {
  return {ReadRule::Kind::BelowReads, low, 0, replacement, nullptr};
}
constexpr ReadRule aboveReads(double high, double replacement) {
  return {ReadRule::Kind::AboveReads, 0, high, replacement, nullptr};
}
constexpr ReadRule outsideReads(double low, double high, double replacement) {
  return {ReadRule::Kind::OutsideReads, low, high, replacement, nullptr};
}
constexpr ReadRule absentReads(const char* text) {
  return {ReadRule::Kind::AbsentReads, 0, 0, 0, text};
}

// What a write does besides storing the value.
struct WriteRule {
  enum class Kind {
    Plain,                    // nothing more
    Notify,                   // post the notification
    ObservedNotify,           // announce around the store, then post
    StoreThenObservedNotify,  // store, announce the coming change, post, announce the change
    Mirrored,                 // also into the cloud key-value store
    RearmsRefreshTimer,
    SetsTheme,
    RedrawsDockBadge,
    SetsSortField,
    SetsSortDirection,
  };
  Kind kind = Kind::Plain;
  // Empty for kinds that post nothing.
  QLatin1String notification;
  // A value outside is dropped: nothing stored, announced or posted.
  qint64 acceptedLow = std::numeric_limits<qint64>::min();
  qint64 acceptedHigh = std::numeric_limits<qint64>::max();

  // Returns a modified copy so it chains onto a builder inside the table, e.g.
  // observedNotify(fontChanged).onlyWithin(5, 50) accepts 5 through 50 inclusive.
  constexpr WriteRule onlyWithin(qint64 low, qint64 high) const {
    WriteRule rule = *this;
    rule.acceptedLow = low;
    rule.acceptedHigh = high;
    return rule;
  }
};

constexpr WriteRule plain() {
  return {};
}
constexpr WriteRule notify(QLatin1String name) {
  return {WriteRule::Kind::Notify, name};
}
constexpr WriteRule observedNotify(QLatin1String name) {
  return {WriteRule::Kind::ObservedNotify, name};
}
constexpr WriteRule storeThenObservedNotify(QLatin1String name) {
  return {WriteRule::Kind::StoreThenObservedNotify, name};
}
constexpr WriteRule mirrored() {
  return {WriteRule::Kind::Mirrored, {}};
}
constexpr WriteRule rearmsRefreshTimer() {
  return {WriteRule::Kind::RearmsRefreshTimer, {}};
}
constexpr WriteRule setsTheme() {
  return {WriteRule::Kind::SetsTheme, {}};
}
constexpr WriteRule redrawsDockBadge() {
  return {WriteRule::Kind::RedrawsDockBadge, {}};
}
constexpr WriteRule setsSortField() {
  return {WriteRule::Kind::SetsSortField, {}};
}
constexpr WriteRule setsSortDirection() {
  return {WriteRule::Kind::SetsSortDirection, {}};
}

struct SettingRow {
  SettingsKey key;
  const char* property;
  const char* storedKey;
  ValueKind kind;
  ReadRule read;
  WriteRule write;
};

// The macro expands once per row in declaration order, the same order that builds SettingsKey, so
// each row sits at its key's index.
constexpr SettingRow settingRows[] = {
#define TIDEWELL_SETTINGS_ROW(property, Property, storedKey, type, read, write) \
  {SettingsKey::property, #property, storedKey, ValueKind::type, read, write},
    TIDEWELL_SETTINGS(TIDEWELL_SETTINGS_ROW)
#undef TIDEWELL_SETTINGS_ROW
};

// Direct indexing with no search; correct only because of the static_assert below.
const SettingRow& rowOf(SettingsKey key) {
  return settingRows[static_cast<std::size_t>(key)];
}

// Fails the build if any row's key differs from its position, which would make rowOf return
// another preference's row.
constexpr bool rowsFollowTheKeys() {
  for (std::size_t index = 0; index < std::size(settingRows); ++index)
    if (static_cast<std::size_t>(settingRows[index].key) != index) return false;
  return true;
}
static_assert(rowsFollowTheKeys());

// Registered before the resource "defaultPreferences", which may replace them.
QVariantMap builtInDefaults() {
  // Values read while nothing is stored under the key; for example defaultTheme reads 5 until the
  // user sets it.
  return {{QStringLiteral("defaultResizeImagesToMaxWidth"), true},
          {QStringLiteral("defaultTheme"), qint64(5)},
          {QStringLiteral("NSApplicationCrashOnExceptions"), true},
          {QStringLiteral("defaultUnreadCounterStyle"), qint64(1)}};
}

// The value converted to the row's type; invalid for a removal.
QVariant asKind(ValueKind kind, const QVariant& value) {
  // Coerces whatever a key-path client passes: the text "12" becomes 12 for an Integer row, while
  // an invalid value becomes 0 or false there but stays invalid for OptionalText and Date rows,
  // which is what a removal passes to store.
  switch (kind) {
    case ValueKind::Boolean:
      return value.toBool();
    case ValueKind::Integer:
      return value.toLongLong();
    case ValueKind::Float:
      return value.toDouble();
    case ValueKind::Text:
      return value.toString();
    case ValueKind::OptionalText:
      return value.isValid() ? QVariant(value.toString()) : QVariant();
    case ValueKind::Date:
      return value.metaType().id() == QMetaType::QDateTime ? value : QVariant();
  }
  return {};
}

// Values the theme cannot take (negative ones included) stay out of its range.
unsigned themeIndex(qint64 value) {
  // 0 through 5 pass unchanged; -1 or 6 become the largest unsigned value.
  return value >= 0 && value <= 5 ? static_cast<unsigned>(value) : std::numeric_limits<unsigned>::max();
}

void post(QLatin1String name) {
  NotificationCenter::defaultCenter().post(name);
}

}  // namespace

const QString Settings::defaultCustomFontNameKey = QStringLiteral("defaultCustomFontName");

// The function-local static is initialised once even with concurrent first calls; the object is
// moved to the application's thread when one exists, otherwise it stays on the creating thread.
Settings& Settings::shared() {
  // Never destroyed: background operations read preferences until the process ends.
  static Settings* const instance = [] {
    auto* settings = new Settings(UserDefaults::standard(), UbiquitousKeyValueStore::defaultStore());
    if (auto* application = QCoreApplication::instance()) settings->moveToThread(application->thread());
    return settings;
  }();
  return *instance;
}

// The mirror's callbacks forward to this object's signals, so changes arriving from the cloud
// reach the same observers as local setters.
Settings::Settings(UserDefaults& defaults, UbiquitousKeyValueStore& keyValueStore, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      mirror_(std::make_unique<KeyValueMirror>(
          defaults, keyValueStore, [this](const QString& key) { emit willChangeValue(key); },
          [this](const QString& key) { emit didChangeValue(key); })) {}

Settings::~Settings() = default;

QString Settings::key(SettingsKey key) {
  return QString::fromLatin1(rowOf(key).storedKey);
}

QString Settings::propertyName(SettingsKey key) {
  return QString::fromLatin1(rowOf(key).property);
}

// Linear scan over property names, not stored keys, so "useGrayscaleIcons" finds nothing; unknown
// names give nullopt.
std::optional<SettingsKey> Settings::keyForProperty(const QString& propertyName) {
  for (const SettingRow& row : settingRows)
    if (propertyName == QLatin1String(row.property)) return row.key;
  return std::nullopt;
}

void Settings::setServices(SettingsServices services) {
  QMutexLocker locker(&servicesMutex_);
  services_ = std::move(services);
}

// Returns a copy, so callers run the callbacks without holding the mutex.
SettingsServices Settings::services() const {
  QMutexLocker locker(&servicesMutex_);
  return services_;
}

void Settings::initDefaultSettings() {
  // Built-ins first, then the resource, so any key the resource names replaces the built-in value.
  defaults_.registerDefaults(builtInDefaults());
  // A missing or malformed resource leaves the built-in values, without a word.
  const std::optional<QByteArray> resource =
      Resources::data(QStringLiteral("defaultPreferences"), QStringLiteral("plist"));
  if (!resource) return;
  const QVariant preferences = PropertyList::read(*resource);
  // Only a dictionary at the top level is registered; any other property list is ignored.
  if (preferences.metaType().id() == QMetaType::QVariantMap) defaults_.registerDefaults(preferences.toMap());
}

void Settings::refreshUserDefaults() {
  mirror_->pull();
}

void Settings::updateUserDefaults(const Notification& notification) {
  mirror_->applyExternalChange(notification);
}

void Settings::observeKeyValueStoreChanges() {
  mirror_->observeExternalChanges();
}

// Absent values come back as false, 0 or none before the read rule; an absent defaultFontSize
// reads 0, is below 5 and returns 12.
QVariant Settings::value(SettingsKey key) const {
  const SettingRow& row = rowOf(key);
  const QString storedKey = QString::fromLatin1(row.storedKey);
  switch (row.kind) {
    case ValueKind::Boolean:
      return defaults_.boolForKey(storedKey);
    case ValueKind::Integer:
      // The rule changes only what is returned; the stored value stays as it was.
      return row.read.apply(defaults_.integerForKey(storedKey));
    case ValueKind::Float:
      return row.read.apply(defaults_.doubleForKey(storedKey));
    case ValueKind::Text:
      // Uses the row's text whatever its rule kind, so defaultTitleFontSize absent reads "2".
      return defaults_.stringForKey(storedKey).value_or(
          QString::fromUtf8(row.read.text ? row.read.text : ""));
    case ValueKind::OptionalText: {
      const std::optional<QString> text = defaults_.stringForKey(storedKey);
      return text ? QVariant(*text) : QVariant();
    }
    case ValueKind::Date: {
      const std::optional<QDateTime> date = defaults_.dateForKey(storedKey);
      return date ? QVariant(*date) : QVariant();
    }
  }
  return {};
}

void Settings::setValue(SettingsKey key, const QVariant& newValue) {
  const SettingRow& row = rowOf(key);
  const WriteRule& rule = row.write;
  // Conversion happens before the range check, so a text "51" for the font size is compared as 51.
  const QVariant value = asKind(row.kind, newValue);
  // An out-of-range write returns before anything is stored, emitted or posted:
  // setDefaultFontSize(51) or (4) changes nothing.
  if (row.kind == ValueKind::Integer &&
      (value.toLongLong() < rule.acceptedLow || value.toLongLong() > rule.acceptedHigh))
    return;
  const QString property = QString::fromLatin1(row.property);
  switch (rule.kind) {
    case WriteRule::Kind::Plain:
      store(key, value);
      break;
    case WriteRule::Kind::Notify:
      store(key, value);
      post(rule.notification);
      break;
    // The signals bracket the store, so an observer reading in didChangeValue sees the new value;
    // the notification follows.
    case WriteRule::Kind::ObservedNotify:
      emit willChangeValue(property);
      store(key, value);
      emit didChangeValue(property);
      post(rule.notification);
      break;
    // Stored before willChangeValue, so observers see the new value even in willChangeValue, and
    // the notification is posted between the two signals.
    case WriteRule::Kind::StoreThenObservedNotify:
      store(key, value);
      emit willChangeValue(property);
      post(rule.notification);
      emit didChangeValue(property);
      break;
    case WriteRule::Kind::Mirrored:
      store(key, value);
      // The mirror gets the stored key, not the property name.
      mirror_->storeMirrored(Settings::key(key), value);
      break;
    case WriteRule::Kind::RearmsRefreshTimer:
      store(key, value);
      rearmRefreshTimer();
      break;
    case WriteRule::Kind::SetsTheme:
      emit willChangeValue(property);
      store(key, value);
      emit didChangeValue(property);
      StorageCommon::setTheme(themeIndex(value.toLongLong()), true);
      break;
    case WriteRule::Kind::RedrawsDockBadge:
      store(key, value);
      // Without a dock-badge service the value is stored and nothing is redrawn.
      if (const auto update = services().updateDockBadge) update();
      break;
    case WriteRule::Kind::SetsSortField:
      store(key, value);
      StorageCommon::setSortField(value.toLongLong());
      break;
    case WriteRule::Kind::SetsSortDirection:
      store(key, value);
      StorageCommon::setSortDirection(value.toLongLong());
      break;
  }
}

void Settings::store(SettingsKey key, const QVariant& value) {
  defaults_.setObject(value, Settings::key(key));
}

// On an expensive or constrained connection the timer keeps its schedule, so
// a shorter interval does not start a download there and then.
void Settings::rearmRefreshTimer() {
  // One copy of the services serves both checks, so they cannot change between the test and the
  // call.
  const SettingsServices current = services();
  if (current.networkPathIsExpensiveOrConstrained && current.networkPathIsExpensiveOrConstrained()) return;
  // The stored interval is multiplied by 60: an interval of 30 passes 1800.
  if (current.initNextSync) current.initNextSync(defaultRefreshInterval() * 60);
}

// Reads through the getter, so an absent size starts at 12; a change from 12 to 13 writes 13,
// while a result past 50 is dropped by setValue.
void Settings::modifyDefaultFontSize(const std::function<qint64(qint64)>& change) {
  setDefaultFontSize(change(defaultFontSize()));
}

}  // namespace tidewell
