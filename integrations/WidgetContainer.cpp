#include "integrations/WidgetContainer.h"

#include <QDir>

namespace tidewell {

namespace {

bool isText(const QVariant& value) {
  return value.typeId() == QMetaType::QString;
}

}  // namespace

QVariantMap WidgetContainer::urlPropertyList(const QUrl& url, const std::optional<QUrl>& base) {
  QVariantMap map{{QStringLiteral("relative"), url.toString(QUrl::FullyEncoded)}};
  if (base) map.insert(QStringLiteral("base"), urlPropertyList(*base));
  return map;
}

std::optional<QUrl> WidgetContainer::urlFromPropertyList(const QVariant& value) {
  const QVariantMap map = value.toMap();
  const QVariant relative = map.value(QStringLiteral("relative"));
  if (!isText(relative)) return std::nullopt;
  const QUrl url(relative.toString());
  if (!map.contains(QStringLiteral("base"))) return url;
  const std::optional<QUrl> base = urlFromPropertyList(map.value(QStringLiteral("base")));
  if (!base) return std::nullopt;
  return base->resolved(url);
}

QVariantMap WidgetContainer::toPropertyList() const {
  QVariantList rows;
  for (const WidgetItem& item : items) {
    QVariantMap row{{QStringLiteral("url"), urlPropertyList(item.url)},
                    {QStringLiteral("title"), item.title},
                    {QStringLiteral("date"), item.date},
                    {QStringLiteral("source"), item.source}};
    if (item.poster) row.insert(QStringLiteral("poster"), *item.poster);
    rows << row;
  }
  // The identifier read as a URL, else the file URL of the empty path: "./"
  // against the writer's current folder, as the encoder stores such a URL.
  const QVariantMap urlValue = !url.isEmpty()
                                   ? urlPropertyList(url)
                                   : urlPropertyList(QUrl(QStringLiteral("./")),
                                                     QUrl::fromLocalFile(QDir::currentPath() + QChar('/')));
  return {{QStringLiteral("date"), date},     {QStringLiteral("identifier"), identifier},
          {QStringLiteral("url"), urlValue},  {QStringLiteral("title"), title},
          {QStringLiteral("unread"), unread}, {QStringLiteral("feed"), feed},
          {QStringLiteral("items"), rows}};
}

std::optional<WidgetContainer> WidgetContainer::fromPropertyList(const QVariant& value) {
  const QVariantMap map = value.toMap();
  WidgetContainer container;
  const QVariant date = map.value(QStringLiteral("date"));
  const QVariant unread = map.value(QStringLiteral("unread"));
  const QVariant feed = map.value(QStringLiteral("feed"));
  const QVariant items = map.value(QStringLiteral("items"));
  const std::optional<QUrl> url = urlFromPropertyList(map.value(QStringLiteral("url")));
  if (date.typeId() != QMetaType::QDateTime || !isText(map.value(QStringLiteral("identifier"))) || !url ||
      !isText(map.value(QStringLiteral("title"))) || unread.typeId() != QMetaType::LongLong ||
      feed.typeId() != QMetaType::Bool || items.typeId() != QMetaType::QVariantList)
    return std::nullopt;
  container.date = date.toDateTime();
  container.identifier = map.value(QStringLiteral("identifier")).toString();
  container.url = *url;
  container.title = map.value(QStringLiteral("title")).toString();
  container.unread = unread.toLongLong();
  container.feed = feed.toBool();
  for (const QVariant& entry : items.toList()) {
    const QVariantMap row = entry.toMap();
    const std::optional<QUrl> itemURL = urlFromPropertyList(row.value(QStringLiteral("url")));
    const QVariant itemDate = row.value(QStringLiteral("date"));
    if (!itemURL || !isText(row.value(QStringLiteral("title"))) ||
        itemDate.typeId() != QMetaType::QDateTime || !isText(row.value(QStringLiteral("source"))))
      return std::nullopt;
    WidgetItem item{*itemURL,
                    row.value(QStringLiteral("title")).toString(),
                    itemDate.toDateTime(),
                    row.value(QStringLiteral("source")).toString(),
                    std::nullopt,
                    std::nullopt};
    if (row.contains(QStringLiteral("poster"))) item.poster = row.value(QStringLiteral("poster")).toString();
    if (row.contains(QStringLiteral("image"))) item.image = row.value(QStringLiteral("image")).toByteArray();
    container.items.push_back(item);
  }
  return container;
}

}  // namespace tidewell
