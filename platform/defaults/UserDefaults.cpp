/*
 * Reads, coerces and stores preferences on top of a PersistentDomain, with values registered in
 * memory as the fallback. Each instance maps its suite name to one file and takes the process-wide
 * domain for it, so instances naming the same suite see the same values. Setters hand values to
 * the domain, which writes them and reports changed keys back through the listener to announce,
 * where per-key observers and the didChange signal hear of them.
 */
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/defaults/PersistentDomain.h"
#include "platform/defaults/PropertyList.h"
#include "platform/paths/Paths.h"

namespace tidewell {

Q_DECLARE_LOGGING_CATEGORY(defaultsLog)

namespace {

// An empty suite name means the application's own preferences; the app-group suite is filed under
// the group folder's Preferences, every other suite under the configuration folder, and the suite
// a/b becomes a%2Fb.plist.
QString suiteFilePath(const QString& suiteName) {
  const QString suite = suiteName.isEmpty() ? Paths::bundleIdentifier() : suiteName;
  // The suite name becomes a file name; encoding keeps a "/" or ".." in it from naming another place.
  const QString fileName = QString::fromLatin1(QUrl::toPercentEncoding(suite)) + QStringLiteral(".plist");
  if (suite == Paths::appGroupIdentifier())
    return Paths::appGroup() + QStringLiteral("/Preferences/") + fileName;
  return Paths::config() + QLatin1Char('/') + fileName;
}

// The leading number of a text, the way the Mac's text-to-number conversions
// read it: white space, a sign, digits; whatever follows is ignored.
QString leadingNumber(const QString& text, bool allowFraction) {
  // Compiled once; for "  42abc" the integer pattern captures 42, and for " -3.5e2x" the real
  // pattern captures -3.5e2.
  static const QRegularExpression integerPattern(QStringLiteral(R"(^\s*([+-]?\d+))"));
  static const QRegularExpression realPattern(
      QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
  const QRegularExpressionMatch match = (allowFraction ? realPattern : integerPattern).match(text);
  return match.hasMatch() ? match.captured(1) : QString();
}

// Text with no leading digits gives 0; digits that overflow qint64 clamp to the nearer end, so
// "99999999999999999999" gives the maximum.
qint64 integerFromText(const QString& text) {
  const QString digits = leadingNumber(text, false);
  if (digits.isEmpty()) return 0;
  bool ok = false;
  const qint64 value = digits.toLongLong(&ok);
  if (ok) return value;
  return digits.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                             : std::numeric_limits<qint64>::max();
}

double doubleFromText(const QString& text) {
  const QString number = leadingNumber(text, true);
  // The C locale keeps the decimal point "." whatever the user's locale is.
  return number.isEmpty() ? 0.0 : QLocale::c().toDouble(number);
}

// Truncates toward zero (2.9 gives 2, -2.9 gives -2), maps NaN to 0 and clamps at 2^63 either way,
// where a plain cast would be undefined.
qint64 integerFromDouble(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(value);
}

// "yes" and "true" in any case are true; other text is true only when its leading integer is
// nonzero, so " 7 " is true and "no" or "0x1" false.
bool boolFromText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
      trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
    return true;
  return integerFromText(trimmed) != 0;
}

// Only an exact type match is returned, with no conversion, so a string holding a date gives
// nullopt.
template <typename T>
std::optional<T> exactly(const QVariant& value, QMetaType::Type type) {
  if (value.metaType().id() != type) return std::nullopt;
  return value.value<T>();
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  // Never destroyed: background threads may still read preferences while the process exits.
  static UserDefaults* const instance = [] {
    auto* defaults = new UserDefaults(QString());
    // Ties the object to the application's thread when an application exists; otherwise it stays
    // with the thread that first asked for it.
    if (auto* application = QCoreApplication::instance()) defaults->moveToThread(application->thread());
    return defaults;
  }();
  return *instance;
}

UserDefaults::UserDefaults(const QString& suiteName, QObject* parent)
    : QObject(parent), domain_(PersistentDomain::forFile(suiteFilePath(suiteName))) {
  // The lambda captures this, so the destructor removes it from the domain, which other instances
  // for the same file may keep alive.
  listenerToken_ = domain_->addListener([this](const QStringList& keys) { announce(keys); });
}

UserDefaults::~UserDefaults() {
  domain_->removeListener(listenerToken_);
}

QString UserDefaults::filePath() const {
  return domain_->filePath();
}

void UserDefaults::registerDefaults(const QVariantMap& registrationDictionary) {
  QVariantMap accepted;
  for (auto it = registrationDictionary.cbegin(); it != registrationDictionary.cend(); ++it) {
    // Normalizing gives registered values the types reads produce, so the typed getters' switches
    // match them; a key registered again is overwritten.
    const QVariant value = PropertyList::normalized(it.value());
    if (value.isValid())
      accepted.insert(it.key(), value);
    else
      qCWarning(defaultsLog).noquote()
          << QStringLiteral("Not registering the default %1: a %2 cannot be kept in a property list.")
                 .arg(it.key(), QString::fromLatin1(it.value().typeName()));
  }
  QMutexLocker locker(&mutex_);
  registered_.insert(accepted);
}

QVariant UserDefaults::objectForKey(const QString& key) const {
  const QVariant stored = domain_->value(key);
  // A stored value always wins; removing the key makes the registered one show again.
  if (stored.isValid()) return stored;
  QMutexLocker locker(&mutex_);
  return registered_.value(key);
}

bool UserDefaults::boolForKey(const QString& key) const {
  const QVariant value = objectForKey(key);
  // The cases are the scalar types a read produces; dates, data and containers give false.
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::LongLong:
      return value.toLongLong() != 0;
    case QMetaType::Double:
      return value.toDouble() != 0.0;
    case QMetaType::QString:
      return boolFromText(value.toString());
    default:
      return false;
  }
}

qint64 UserDefaults::integerForKey(const QString& key) const {
  const QVariant value = objectForKey(key);
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return value.toBool() ? 1 : 0;
    case QMetaType::LongLong:
      return value.toLongLong();
    case QMetaType::Double:
      return integerFromDouble(value.toDouble());
    case QMetaType::QString:
      return integerFromText(value.toString());
    default:
      return 0;
  }
}

double UserDefaults::doubleForKey(const QString& key) const {
  const QVariant value = objectForKey(key);
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return value.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
      return static_cast<double>(value.toLongLong());
    case QMetaType::Double:
      return value.toDouble();
    case QMetaType::QString:
      return doubleFromText(value.toString());
    default:
      return 0.0;
  }
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
  const QVariant value = objectForKey(key);
  switch (value.metaType().id()) {
    case QMetaType::QString:
      return value.toString();
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
      return QString::number(value.toLongLong());
    case QMetaType::Double:
      return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
      return std::nullopt;
  }
}

std::optional<QDateTime> UserDefaults::dateForKey(const QString& key) const {
  return exactly<QDateTime>(objectForKey(key), QMetaType::QDateTime);
}

std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const {
  return exactly<QByteArray>(objectForKey(key), QMetaType::QByteArray);
}

std::optional<QVariantList> UserDefaults::arrayForKey(const QString& key) const {
  return exactly<QVariantList>(objectForKey(key), QMetaType::QVariantList);
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString& key) const {
  return exactly<QVariantMap>(objectForKey(key), QMetaType::QVariantMap);
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
  QVariantMap result;
  {
    QMutexLocker locker(&mutex_);
    // Registered values go in first and the domain's are inserted over them, so a stored value
    // replaces a registered one with the same key.
    result = registered_;
  }
  result.insert(domain_->values());
  return result;
}

void UserDefaults::setObject(const QVariant& value, const QString& key) {
  // The result of set is dropped; a failed write stays pending in the domain and synchronize()
  // reports it.
  domain_->set(key, value);
}

void UserDefaults::setBool(bool value, const QString& key) {
  setObject(value, key);
}

void UserDefaults::setInteger(qint64 value, const QString& key) {
  setObject(value, key);
}

void UserDefaults::setDouble(double value, const QString& key) {
  setObject(value, key);
}

void UserDefaults::removeObjectForKey(const QString& key) {
  setObject(QVariant(), key);
}

bool UserDefaults::synchronize() {
  return domain_->synchronize();
}

quint64 UserDefaults::addObserver(const QString& key, KeyObserver observer) {
  QMutexLocker locker(&mutex_);
  const quint64 token = nextObservationToken_++;
  observations_.emplace(token, Observation{key, std::make_shared<KeyObserver>(std::move(observer))});
  return token;
}

void UserDefaults::removeObserver(quint64 token) {
  QMutexLocker locker(&mutex_);
  observations_.erase(token);
}

void UserDefaults::announce(const QStringList& keys) {
  std::vector<std::pair<QString, std::shared_ptr<KeyObserver>>> calls;
  {
    // Observers are gathered under the lock and called after it is released, so one may read
    // preferences or add and remove observers without deadlocking on mutex_; one removed meanwhile
    // may still get this call.
    QMutexLocker locker(&mutex_);
    for (const QString& key : keys)
      for (const auto& entry : observations_)
        if (entry.second.key == key) calls.emplace_back(key, entry.second.observer);
  }
  for (const auto& [key, observer] : calls) (*observer)(key);
  // Emitted once with the whole key list, after every per-key observer has run.
  emit didChange(keys);
}

}  // namespace tidewell
