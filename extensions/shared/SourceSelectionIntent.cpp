/*
 * Turns raw numbers into the widget enums, maps the newest-articles list's stored name to its
 * shown one, and moves a Source to and from the dictionary form the widget configurations carry.
 */
#include "extensions/shared/SourceSelectionIntent.h"

namespace tidewell::extension {

std::optional<WidgetType> widgetTypeFromRawValue(qint64 rawValue) {
  // Assumes the cases run from 0 to feed without gaps, so 4 or -1 give nothing.
  if (rawValue < 0 || rawValue > qint64(WidgetType::feed)) return std::nullopt;
  return WidgetType(rawValue);
}

std::optional<WidgetFont> widgetFontFromRawValue(qint64 rawValue) {
  if (rawValue < 0 || rawValue > qint64(WidgetFont::din)) return std::nullopt;
  return WidgetFont(rawValue);
}

QString shownSourceName(const QString& name) {
  return name == QLatin1String("Latest Zivi") ? kLatestSourceName : name;
}

QVariantMap Source::toMap() const {
  QVariantMap map{{QStringLiteral("displayString"), displayString}, {QStringLiteral("type"), qint64(type)}};
  // The default source gets no "identifier" key at all, and fromMap reads that back as none.
  if (identifier) map.insert(QStringLiteral("identifier"), *identifier);
  return map;
}

std::optional<Source> Source::fromMap(const QVariantMap& map) {
  const QVariant displayString = map.value(QStringLiteral("displayString"));
  if (displayString.typeId() != QMetaType::QString) return std::nullopt;
  Source source;
  source.displayString = displayString.toString();
  const QVariant identifier = map.value(QStringLiteral("identifier"));
  if (identifier.typeId() == QMetaType::QString) source.identifier = identifier.toString();
  const QVariant type = map.value(QStringLiteral("type"));
  // A missing type fails canConvert and stays unknown; a number out of range, such as 7, also
  // becomes unknown instead of rejecting the source.
  if (type.canConvert<qint64>())
    source.type = widgetTypeFromRawValue(type.toLongLong()).value_or(WidgetType::unknown);
  return source;
}

QString SourceSelectionIntent::configuredIdentifier() const {
  return source && source->identifier ? *source->identifier : QString();
}

}  // namespace tidewell::extension
