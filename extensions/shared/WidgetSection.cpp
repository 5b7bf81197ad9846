/*
 * Checks the source list value: a list of sections, each with a text title and a list of entries,
 * each entry with text "id" and "title" and an optional text "icon". The first bad section or
 * entry rejects the whole list, with a message saying where.
 */
#include "extensions/shared/WidgetSection.h"

namespace tidewell::extension {

namespace {

bool isText(const QVariant& value) {
  return value.typeId() == QMetaType::QString;
}

std::optional<WidgetSource> sourceFrom(const QVariant& value) {
  const QVariantMap entry = value.toMap();
  const QVariant id = entry.value(QStringLiteral("id"));
  const QVariant title = entry.value(QStringLiteral("title"));
  const QVariant icon = entry.value(QStringLiteral("icon"));
  // An absent icon is allowed, but one present with another type rejects the entry; a
  // non-dictionary entry gives an empty map and fails on id.
  if (!isText(id) || !isText(title) || (icon.isValid() && !isText(icon))) return std::nullopt;
  return WidgetSource{id.toString(), title.toString(),
                      icon.isValid() ? std::optional(icon.toString()) : std::nullopt};
}

}  // namespace

std::optional<std::vector<WidgetSection>> WidgetSection::listFromPropertyList(const QVariant& value,
                                                                              QString* problem) {
  if (value.typeId() != QMetaType::QVariantList) {
    *problem = QStringLiteral("The source list is no list of sections.");
    return std::nullopt;
  }
  std::vector<WidgetSection> sections;
  for (const QVariant& entry : value.toList()) {
    const QVariantMap map = entry.toMap();
    const QVariant title = map.value(QStringLiteral("title"));
    const QVariant items = map.value(QStringLiteral("items"));
    if (!isText(title) || items.typeId() != QMetaType::QVariantList) {
      *problem =
          QStringLiteral("Section %1 of the source list has no title or no items.").arg(sections.size() + 1);
      return std::nullopt;
    }
    WidgetSection section{title.toString(), {}};
    for (const QVariant& item : items.toList()) {
      std::optional<WidgetSource> source = sourceFrom(item);
      if (!source) {
        *problem = QStringLiteral("An entry of the section \"%1\" has no usable \"id\" or \"title\".")
                       .arg(section.title);
        return std::nullopt;
      }
      section.items.push_back(std::move(*source));
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace tidewell::extension
