/*
 * Describes the entries of the Font menu: reads the "Fonts" property-list resource into Font
 * values and answers, for each entry, which family the view really shows and how the menu titles
 * it. The system entry is recognised by its stored name and resolved to the desktop's general
 * font; other entries count as present when external or installed.
 */
#include "window/FontList.h"

#include "platform/defaults/PropertyList.h"
#include "resources/Resources.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QVariantList>
#include <QVariantMap>

namespace tidewell {

QString Font::titleFontName() const {
  // A sans font gets an empty name, so no separate title font is used; a serif without a companion
  // falls back to "-apple-system".
  if (!serif) return QString();
  return companion.value_or(QStringLiteral("-apple-system"));
}

QString Font::systemFontName() {
  return QStringLiteral("San Francisco");
}

std::optional<QString> Font::shownFamily() const {
  if (name == systemFontName())
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
  if (external || QFontDatabase::families().contains(name)) return name;
  return std::nullopt;
}

QString Font::menuTitle() const {
  const std::optional<QString> family = shownFamily();
  // The system entry always shows its resolved family in parentheses and is never marked as not
  // installed.
  if (name == systemFontName()) return QStringLiteral("System Font (%1)").arg(family.value_or(QString()));
  return family ? name : name + QStringLiteral(" (not installed)");
}

std::vector<Font> Font::load() {
  const auto bytes = Resources::data(QStringLiteral("Fonts"), QStringLiteral("plist"));
  return bytes ? fromPropertyList(*bytes) : std::vector<Font>();
}

std::vector<Font> Font::fromPropertyList(const QByteArray& bytes) {
  std::vector<Font> fonts;
  const QVariant root = PropertyList::read(bytes);
  // A root that is not an array gives an empty list, as a missing resource does.
  if (root.typeId() != QMetaType::QVariantList) return fonts;
  auto integers = [](const QVariant& value) {
    QList<int> numbers;
    for (const QVariant& number : value.toList()) numbers << number.toInt();
    return numbers;
  };
  for (const QVariant& entry : root.toList()) {
    const QVariantMap map = entry.toMap();
    // Entries read before it are dropped too, so the menu never shows part of a list.
    if (map.value(QStringLiteral("name")).toString().isEmpty()) return {};  // a damaged list is no list
    Font font;
    font.name = map.value(QStringLiteral("name")).toString();
    font.external = map.value(QStringLiteral("external")).toBool();
    font.weights = integers(map.value(QStringLiteral("weights")));
    if (map.contains(QStringLiteral("italics")))
      font.italics = integers(map.value(QStringLiteral("italics")));
    font.serif = map.value(QStringLiteral("serif")).toBool();
    if (map.contains(QStringLiteral("subsets")))
      font.subsets = map.value(QStringLiteral("subsets")).toString();
    if (map.contains(QStringLiteral("companion")))
      font.companion = map.value(QStringLiteral("companion")).toString();
    if (map.contains(QStringLiteral("file"))) font.file = map.value(QStringLiteral("file")).toString();
    fonts.push_back(font);
  }
  return fonts;
}

}  // namespace tidewell
