#include "integrations/WidgetSection.h"

namespace tidewell {

QVariantMap WidgetSection::toPropertyList() const {
  QVariantList entries;
  for (const WidgetSource& source : items) {
    QVariantMap entry{{QStringLiteral("id"), source.id}, {QStringLiteral("title"), source.title}};
    if (source.icon) entry.insert(QStringLiteral("icon"), *source.icon);
    entries << entry;
  }
  return {{QStringLiteral("title"), title}, {QStringLiteral("items"), entries}};
}

std::optional<WidgetSection> WidgetSection::fromPropertyList(const QVariant& value) {
  const QVariantMap map = value.toMap();
  const QVariant title = map.value(QStringLiteral("title"));
  const QVariant items = map.value(QStringLiteral("items"));
  if (title.typeId() != QMetaType::QString || items.typeId() != QMetaType::QVariantList) return std::nullopt;
  WidgetSection section{title.toString(), {}};
  for (const QVariant& item : items.toList()) {
    const QVariantMap entry = item.toMap();
    const QVariant id = entry.value(QStringLiteral("id"));
    const QVariant name = entry.value(QStringLiteral("title"));
    if (id.typeId() != QMetaType::QString || name.typeId() != QMetaType::QString) return std::nullopt;
    WidgetSource source{id.toString(), name.toString(), std::nullopt};
    if (entry.contains(QStringLiteral("icon"))) source.icon = entry.value(QStringLiteral("icon")).toString();
    section.items.push_back(source);
  }
  return section;
}

}  // namespace tidewell
