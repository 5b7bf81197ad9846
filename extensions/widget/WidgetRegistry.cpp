/*
 * Reads and writes two property-list files in the app group's Widgets folder: the list of widget
 * configurations and the application's reload stamp. configurations() turns each dictionary in the
 * stored list into a WidgetConfiguration through configurationFrom. writeConfigurations() turns
 * them back through toPropertyList, which leaves each unset optional field out of the file, so it
 * is still unset on the next read. Both reads go through AppGroup::readPropertyList with the same
 * size limit, and reloadStamp() yields a value only once a date has been written.
 */
#include "extensions/widget/WidgetRegistry.h"

#include "extensions/shared/AppGroup.h"
#include "platform/defaults/PropertyList.h"
#include "platform/paths/Paths.h"

#include <QDebug>

namespace tidewell::extension {

namespace {

// The upper bound in bytes passed to every read of these files, here 4 MiB.
constexpr qint64 kMaximumFileBytes = 4 * 1024 * 1024;
// The largest width or height kept for a saved ordinary window: a stored 16384 is kept, while
// 16385 or 0 leaves the size unset.
constexpr qint64 kLargestWindowSide = 16384;

// Returns nothing only for an entry that is not a dictionary. Inside a dictionary, each field that
// is missing or of the wrong type falls back on its own: source and thumbnails stay unset, the
// font becomes unknown, the family becomes systemMedium, and position or size stays unset.
std::optional<WidgetConfiguration> configurationFrom(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = value.toMap();
  WidgetConfiguration configuration;
  if (map.value(QStringLiteral("source")).typeId() == QMetaType::QVariantMap)
    configuration.intent.source = Source::fromMap(map.value(QStringLiteral("source")).toMap());
  configuration.intent.font =
      widgetFontFromRawValue(map.value(QStringLiteral("font")).toLongLong()).value_or(WidgetFont::unknown);
  if (map.value(QStringLiteral("thumbnails")).typeId() == QMetaType::Bool)
    configuration.intent.thumbnails = map.value(QStringLiteral("thumbnails")).toBool();
  configuration.family =
      familyFromName(map.value(QStringLiteral("family")).toString()).value_or(WidgetFamily::systemMedium);
  const QVariantMap position = map.value(QStringLiteral("position")).toMap();
  // Both coordinates must be stored as 64-bit integers, as toPropertyList writes them; a point
  // with only x, or with a text value, keeps no position.
  if (position.value(QStringLiteral("x")).typeId() == QMetaType::LongLong &&
      position.value(QStringLiteral("y")).typeId() == QMetaType::LongLong)
    configuration.position = QPoint(int(position.value(QStringLiteral("x")).toLongLong()),
                                    int(position.value(QStringLiteral("y")).toLongLong()));
  const QVariantMap size = map.value(QStringLiteral("windowSize")).toMap();
  const qint64 width = size.value(QStringLiteral("width")).toLongLong();
  const qint64 height = size.value(QStringLiteral("height")).toLongLong();
  // A damaged file must not make a window of any size.
  if (width > 0 && height > 0 && width <= kLargestWindowSide && height <= kLargestWindowSide)
    configuration.windowSize = QSize(int(width), int(height));
  return configuration;
}

// Font and family are always written; source, thumbnails, position and window size are written
// only when set, and configurationFrom reads their absence back as unset.
QVariantMap toPropertyList(const WidgetConfiguration& configuration) {
  QVariantMap map{{QStringLiteral("font"), qint64(configuration.intent.font)},
                  {QStringLiteral("family"), familyName(configuration.family)}};
  if (configuration.intent.source) map.insert(QStringLiteral("source"), configuration.intent.source->toMap());
  if (configuration.intent.thumbnails)
    map.insert(QStringLiteral("thumbnails"), *configuration.intent.thumbnails);
  if (configuration.position)
    map.insert(QStringLiteral("position"),
               QVariantMap{{QStringLiteral("x"), qint64(configuration.position->x())},
                           {QStringLiteral("y"), qint64(configuration.position->y())}});
  if (configuration.windowSize)
    map.insert(QStringLiteral("windowSize"),
               QVariantMap{{QStringLiteral("width"), qint64(configuration.windowSize->width())},
                           {QStringLiteral("height"), qint64(configuration.windowSize->height())}});
  return map;
}

}  // namespace

QString WidgetRegistry::folder() {
  return AppGroup::containerPath() + QStringLiteral("/Widgets");
}

QString WidgetRegistry::configurationsPath() {
  return folder() + QStringLiteral("/Configurations.plist");
}

QString WidgetRegistry::reloadStampPath() {
  return folder() + QStringLiteral("/Reload.plist");
}

std::vector<WidgetConfiguration> WidgetRegistry::configurations() {
  QString damage;
  // Damage is reported but does not stop the read: a root that is not a list gives an empty list
  // from toList(), so no configuration is returned.
  const QVariant root = AppGroup::readPropertyList(configurationsPath(), kMaximumFileBytes, &damage);
  if (!damage.isEmpty()) qWarning().noquote() << "The list of widgets cannot be read:" << damage;
  std::vector<WidgetConfiguration> result;
  // Entries that are not dictionaries are dropped one at a time, so one bad entry does not cost
  // the others.
  for (const QVariant& entry : root.toList())
    if (auto configuration = configurationFrom(entry)) result.push_back(*configuration);
  return result;
}

bool WidgetRegistry::writeConfigurations(const std::vector<WidgetConfiguration>& configurations) {
  QVariantList list;
  for (const WidgetConfiguration& configuration : configurations) list << toPropertyList(configuration);
  const QByteArray bytes = PropertyList::writeBinary(list);
  // The short circuit keeps the order: an empty serialisation creates no folder and writes
  // nothing, and the folder is ensured before the file inside it is written. Any failing step
  // returns false.
  return !bytes.isEmpty() && Paths::ensureFolder(folder()) &&
         Paths::writeOwnerOnlyFile(configurationsPath(), bytes);
}

std::optional<WidgetRegistry::ReloadStamp> WidgetRegistry::reloadStamp() {
  const QVariantMap stamp = AppGroup::readPropertyList(reloadStampPath(), kMaximumFileBytes).toMap();
  const QVariant date = stamp.value(QStringLiteral("date"));
  if (date.typeId() != QMetaType::QDateTime) return std::nullopt;
  // A stamp with a date but no count gets count 0. ReloadStamp compares both fields, so two stamps
  // differ when either one does.
  return ReloadStamp{date.toDateTime(), stamp.value(QStringLiteral("count")).toLongLong()};
}

}  // namespace tidewell::extension
