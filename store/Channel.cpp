#include "store/Channel.h"

#include "platform/paths/Paths.h"
#include "store/Category.h"
#include "store/Item.h"
#include "store/PredicateTransformer.h"
#include "store/Settings.h"
#include "store/TextFunctions.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

namespace tidewell {

namespace {

// The longest file name Linux file systems take, in bytes.
constexpr int kMaximumFileNameBytes = 255;

QString faviconFileName(const QString& guid) {
  QString name = guid;
  name.remove(QLatin1Char(':')).remove(QLatin1Char('/')).remove(QLatin1Char('.'));
  if (name.isEmpty() || name.contains(QChar(0)) || name.toUtf8().size() > kMaximumFileNameBytes)
    return md5Hex(guid);
  return name;
}

void writeFaviconFile(const QString& guid, const QByteArray& bytes,
                      const std::shared_ptr<std::atomic<bool>>& cachePathChecked) {
  if (Paths::caches().isEmpty()) return;
  const QString folder = Channel::faviconFolder();
  if (!cachePathChecked->load()) {
    QString errorText;
    if (!QFileInfo::exists(folder) && !Paths::ensureFolder(folder, 0700, &errorText))
      qWarning().noquote() << QStringLiteral("Channel favicon 1 %1").arg(errorText);
    cachePathChecked->store(true);
  }
  QSaveFile file(Channel::faviconFilePath(guid));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    qWarning().noquote() << QStringLiteral("Channel favicon 2 %1").arg(file.errorString());
}

}  // namespace

std::optional<Predicate> Channel::predicate() const {
  return PredicateTransformer::reverseTransformedValue(value(QStringLiteral("predicate")));
}

void Channel::setPredicate(const Predicate& predicate) {
  const auto bytes = PredicateTransformer::transformedValue(predicate);
  setValue(QStringLiteral("predicate"), bytes ? QVariant(*bytes) : QVariant());
}

Category* Channel::channelCategory() const {
  return qobject_cast<Category*>(toOne(QStringLiteral("channel_category")));
}

void Channel::setChannelCategory(Category* category) {
  setToOne(QStringLiteral("channel_category"), category);
}

std::vector<Item*> Channel::channelItems() const {
  std::vector<Item*> items;
  for (ManagedObject* member : relatedObjects(QStringLiteral("channel_items")))
    if (auto* item = qobject_cast<Item*>(member)) items.push_back(item);
  return items;
}

QString Channel::faviconFolder() {
  return Paths::caches() + QStringLiteral("/favicons");
}

QString Channel::faviconFilePath(const QString& guid) {
  return faviconFolder() + QLatin1Char('/') + faviconFileName(guid);
}

std::optional<QImage> Channel::favicon() {
  if (cachedImage_) return cachedImage_;
  const auto identity = guid();
  if (Paths::caches().isEmpty() || !identity) return std::nullopt;
  const QString path = faviconFilePath(*identity);
  if (!QFileInfo::exists(path)) return std::nullopt;
  QImage image(path);
  if (image.isNull()) return std::nullopt;
  cachedImage_ = image;
  return cachedImage_;
}

void Channel::setFavicon(const std::optional<QImage>& image) {
  if (!image) return;
  if (isSmartList()) {
    cachedImage_ = image;
    return;
  }
  const auto identity = guid();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!identity || image->isNull() || !buffer.open(QIODevice::WriteOnly) || !image->save(&buffer, "PNG"))
    return;
  QThreadPool::globalInstance()->start(
      [guid = *identity, bytes, checked = cachePathChecked_] { writeFaviconFile(guid, bytes, checked); });
  cachedImage_ = image;
}

void Channel::removeCachedFavicon() {
  const auto identity = guid();
  if (Paths::caches().isEmpty() || !identity) return;
  const QString path = faviconFilePath(*identity);
  if (!QFileInfo::exists(path)) return;
  cachedImage_.reset();
  QFile::remove(path);
}

std::optional<ChangeToken> Channel::changeToken() const {
  const auto bytes = token();
  return bytes ? ChangeToken::fromJson(*bytes) : std::nullopt;
}

void Channel::setChangeToken(const ChangeToken& token) {
  storeIfChanged(QStringLiteral("token"), token.toJson());
}

ChannelConfig Channel::channelConfig() const {
  const auto bytes = config();
  if (!bytes) return {};
  return ChannelConfig::fromJson(*bytes).value_or(ChannelConfig());
}

void Channel::setChannelConfig(const ChannelConfig& config) {
  storeIfChanged(QStringLiteral("config"), config.toJson());
}

void Channel::storeIfChanged(const QString& key, const QByteArray& bytes) {
  const QVariant stored = value(key);
  if (stored.isValid() && stored.toByteArray() == bytes) return;
  setValue(key, bytes);
}

std::optional<QString> Channel::badgeText(const std::optional<qint64>& counter) const {
  const qint64 badgesType = Settings::shared().defaultSidebarBadgesType();
  if (badgesType == 0) return std::nullopt;
  // Only smart lists show badges under type 2; a row without `system` is a feed.
  if (badgesType == 2 && !isSmartList()) return std::nullopt;
  if (!counter || *counter <= 0) return std::nullopt;
  return QString::number(*counter);
}

std::optional<QString> Channel::unreadCount() const {
  return badgeText(unread());
}

std::optional<QString> Channel::starredCount() const {
  return badgeText(starred());
}

QVariant Channel::computedValue(const QString& key) const {
  std::optional<QString> badge;
  if (key == QLatin1String("unreadCount"))
    badge = unreadCount();
  else if (key == QLatin1String("starredCount"))
    badge = starredCount();
  else
    return ManagedObject::computedValue(key);
  return badge ? QVariant(*badge) : QVariant();
}

void Channel::resetTransientValues() {
  cachedImage_.reset();
  cachePathChecked_ = std::make_shared<std::atomic<bool>>(false);
  iconRetrievals_ = 0;
}

}  // namespace tidewell
