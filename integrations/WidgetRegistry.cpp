#include "integrations/WidgetRegistry.h"

#include "platform/defaults/PropertyList.h"
#include "platform/paths/Paths.h"

#include <QFile>
#include <QMutex>

namespace tidewell {

namespace {

QVariant readFile(const QString& path, bool* missing) {
  QFile file(path);
  *missing = !file.exists();
  if (*missing || !file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024) return {};
  return PropertyList::read(file.readAll());
}

bool writeFile(const QString& path, const QVariant& root) {
  const QByteArray bytes = PropertyList::writeBinary(root);
  return !bytes.isEmpty() && Paths::ensureFolder(WidgetRegistry::folder()) &&
         Paths::writeOwnerOnlyFile(path, bytes);
}

std::optional<Source> sourceFrom(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = value.toMap();
  Source source;
  const QVariant identifier = map.value(QStringLiteral("identifier"));
  if (identifier.typeId() == QMetaType::QString) source.identifier = identifier.toString();
  source.displayString = map.value(QStringLiteral("displayString")).toString();
  source.type =
      widgetTypeFromRawValue(map.value(QStringLiteral("type")).toLongLong()).value_or(WidgetType::unknown);
  return source;
}

}  // namespace

QString WidgetRegistry::folder() {
  return Paths::appGroup() + QStringLiteral("/Widgets");
}
QString WidgetRegistry::configurationsPath() {
  return folder() + QStringLiteral("/Configurations.plist");
}
QString WidgetRegistry::reloadStampPath() {
  return folder() + QStringLiteral("/Reload.plist");
}

std::optional<std::vector<SourceSelectionIntent>> WidgetRegistry::currentConfigurations(QString* error) {
  bool missing = false;
  const QVariant root = readFile(configurationsPath(), &missing);
  if (missing) return std::vector<SourceSelectionIntent>();
  if (root.typeId() != QMetaType::QVariantList) {
    if (error) *error = QStringLiteral("The list of configured widgets cannot be read.");
    return std::nullopt;
  }
  std::vector<SourceSelectionIntent> configurations;
  for (const QVariant& entry : root.toList()) {
    const QVariantMap map = entry.toMap();
    SourceSelectionIntent intent;
    intent.source = sourceFrom(map.value(QStringLiteral("source")));
    intent.font =
        widgetFontFromRawValue(map.value(QStringLiteral("font")).toLongLong()).value_or(WidgetFont::unknown);
    if (map.value(QStringLiteral("thumbnails")).typeId() == QMetaType::Bool)
      intent.thumbnails = map.value(QStringLiteral("thumbnails")).toBool();
    configurations.push_back(intent);
  }
  return configurations;
}

bool WidgetRegistry::writeConfigurations(const std::vector<SourceSelectionIntent>& configurations) {
  QVariantList list;
  for (const SourceSelectionIntent& intent : configurations) {
    QVariantMap entry{{QStringLiteral("font"), static_cast<qint64>(intent.font)}};
    if (intent.thumbnails) entry.insert(QStringLiteral("thumbnails"), *intent.thumbnails);
    if (intent.source) {
      QVariantMap source{{QStringLiteral("displayString"), intent.source->displayString},
                         {QStringLiteral("type"), static_cast<qint64>(intent.source->type)}};
      if (intent.source->identifier) source.insert(QStringLiteral("identifier"), *intent.source->identifier);
      entry.insert(QStringLiteral("source"), source);
    }
    list << entry;
  }
  return writeFile(configurationsPath(), list);
}

void WidgetRegistry::reloadAllTimelines() {
  // Two writers in one process must not lose a count between them.
  static QMutex mutex;
  QMutexLocker lock(&mutex);
  qint64 count = 0;
  reloadStamp(&count);
  writeFile(reloadStampPath(), QVariantMap{{QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
                                           {QStringLiteral("count"), count + 1}});
}

std::optional<QDateTime> WidgetRegistry::reloadStamp(qint64* count) {
  bool missing = false;
  const QVariantMap stamp = readFile(reloadStampPath(), &missing).toMap();
  if (count) *count = stamp.value(QStringLiteral("count")).toLongLong();
  const QVariant date = stamp.value(QStringLiteral("date"));
  if (date.typeId() != QMetaType::QDateTime) return std::nullopt;
  return date.toDateTime();
}

}  // namespace tidewell
