/*
 * Converts SourceOptions to and from JSON. The root object holds a "default" source and a
 * "sections" array, each section having a title and its items. Every source goes through its own
 * toMap and fromMap.
 */
#include "extensions/shared/SourceOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tidewell::extension {

QByteArray SourceOptions::toJson() const {
  QJsonArray sectionList;
  for (const ObjectSection& section : sections) {
    QJsonArray items;
    for (const Source& source : section.items) items.append(QJsonObject::fromVariantMap(source.toMap()));
    sectionList.append(
        QJsonObject{{QStringLiteral("title"), section.title}, {QStringLiteral("items"), items}});
  }
  const QJsonObject root{{QStringLiteral("default"), QJsonObject::fromVariantMap(defaultSource.toMap())},
                         {QStringLiteral("sections"), sectionList}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<SourceOptions> SourceOptions::fromJson(const QByteArray& json) {
  // The size limit is applied before any parsing.
  if (json.size() > kMaximumJsonBytes) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  const std::optional<Source> defaultSource =
      Source::fromMap(root.value(QStringLiteral("default")).toObject().toVariantMap());
  // Both a parsable default and an array of sections are required; without either, nothing is
  // returned.
  if (!defaultSource || !root.value(QStringLiteral("sections")).isArray()) return std::nullopt;
  SourceOptions options{*defaultSource, {}};
  for (const QJsonValue& value : root.value(QStringLiteral("sections")).toArray()) {
    // A section that is not an object or lacks a title gets an empty title, and one without
    // "items" stays empty.
    ObjectSection section{value.toObject().value(QStringLiteral("title")).toString(), {}};
    for (const QJsonValue& item : value.toObject().value(QStringLiteral("items")).toArray()) {
      std::optional<Source> source = Source::fromMap(item.toObject().toVariantMap());
      // A single unreadable item rejects the whole document rather than being dropped.
      if (!source) return std::nullopt;
      section.items.push_back(std::move(*source));
    }
    options.sections.push_back(std::move(section));
  }
  return options;
}

}  // namespace tidewell::extension
