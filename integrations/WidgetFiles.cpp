#include "integrations/WidgetFiles.h"

#include "integrations/WidgetRegistry.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Paths.h"
#include "store/LogWriter.h"

#include <QFile>
#include <QUrl>

namespace tidewell {

namespace {

// The longest file name the usual Linux file systems take, in bytes.
constexpr qsizetype maximumFileNameBytes = 255;

QVariant readPropertyList(const QString& path) {
  QFile file(path);
  // A widget file is a few kilobytes; anything far larger is not one of ours.
  if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024) return {};
  return PropertyList::read(file.readAll());
}

}  // namespace

QString WidgetFiles::directory() {
  return Paths::appGroup();
}

QString WidgetFiles::pathForName(const QString& name) {
  return directory() + QChar('/') + name + QStringLiteral(".plist");
}

std::optional<QString> WidgetFiles::containerName(const QString& identifier) {
  if (identifier.contains(QChar(0))) return std::nullopt;
  QString derived = identifier;
  derived.remove(QStringLiteral("x-coredata://"));
  derived.replace(QChar('/'), QChar('-'));
  const QString name = QStringLiteral("Container") + derived;
  if ((name + QStringLiteral(".plist")).toUtf8().size() > maximumFileNameBytes) return std::nullopt;
  return name;
}

bool WidgetFiles::write(const QByteArray& bytes, const QString& name, bool reload) {
  const QString path = pathForName(name);
  bool written = false;
  // Written beside and renamed, checking every byte: a short write (a full disk)
  // must not replace a good file with half of one.
  if (!bytes.isEmpty() && Paths::ensureFolder(directory())) written = Paths::writeOwnerOnlyFile(path, bytes);
  if (!written && UserDefaults::standard().boolForKey(QStringLiteral("defaultEnableLogging")))
    StorageCommon::log(QStringLiteral("Error saving file ") + QUrl::fromLocalFile(path).toString());
  if (reload) WidgetRegistry::reloadAllTimelines();
  return written;
}

bool WidgetFiles::writeWidgetContainer(const WidgetContainer& container, const QString& name, bool reload) {
  return write(PropertyList::writeBinary(container.toPropertyList()), name, reload);
}

bool WidgetFiles::writeOptionalWidgetContainer(const std::optional<WidgetContainer>& container,
                                               const QString& name, bool reload) {
  return container && writeWidgetContainer(*container, name, reload);
}

bool WidgetFiles::writeWidgetSections(const std::vector<WidgetSection>& sections, const QString& name,
                                      bool reload) {
  QVariantList list;
  for (const WidgetSection& section : sections) list << section.toPropertyList();
  return write(PropertyList::writeBinary(list), name, reload);
}

std::optional<WidgetContainer> WidgetFiles::readContainer(const QString& name) {
  return WidgetContainer::fromPropertyList(readPropertyList(pathForName(name)));
}

std::optional<std::vector<WidgetSection>> WidgetFiles::readSections(const QString& name) {
  const QVariant root = readPropertyList(pathForName(name));
  if (root.typeId() != QMetaType::QVariantList) return std::nullopt;
  std::vector<WidgetSection> sections;
  for (const QVariant& value : root.toList()) {
    auto section = WidgetSection::fromPropertyList(value);
    if (!section) return std::nullopt;
    sections.push_back(std::move(*section));
  }
  return sections;
}

}  // namespace tidewell
