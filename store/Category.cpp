#include "store/Category.h"

#include "store/Channel.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

namespace tidewell {

std::vector<Channel*> Category::categoryChannels() const {
  std::vector<Channel*> channels;
  for (ManagedObject* member : relatedObjects(QStringLiteral("category_channels")))
    if (auto* channel = qobject_cast<Channel*>(member)) channels.push_back(channel);
  return channels;
}

QString Category::sortAttribute() const {
  QString name;
  if (auto text = title())
    name = *text;
  else if (auto identity = guid())
    name = *identity;
  else if (auto date = created())
    name = LogWriter::dateDescription(*date);
  else
    name = QStringLiteral("Untitled category");
  return QString::asprintf("%06lld", static_cast<long long>(position().value_or(0))) + name;
}

std::optional<qint64> Category::feedsUnreadCount() const {
  if (isDeleted()) return std::nullopt;
  qint64 total = 0;
  for (Channel* channel : categoryChannels()) total += channel->unread().value_or(0);
  if (total == 0) return std::nullopt;
  return total;
}

std::optional<QString> Category::unreadCount() const {
  if (system() == true || standard() != true) return std::nullopt;
  const qint64 badgesType = Settings::shared().defaultSidebarBadgesType();
  if (badgesType == 0 || badgesType == 2) return std::nullopt;
  const auto count = feedsUnreadCount();
  if (!count) return std::nullopt;
  return QString::number(*count);
}

QVariant Category::computedValue(const QString& key) const {
  if (key == QLatin1String("sortAttribute")) return sortAttribute();
  if (key == QLatin1String("isLeaf")) return isLeaf();
  if (key == QLatin1String("unreadCount")) {
    const auto badge = unreadCount();
    return badge ? QVariant(*badge) : QVariant();
  }
  return ManagedObject::computedValue(key);
}

}  // namespace tidewell
