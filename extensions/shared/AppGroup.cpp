/*
 * Gives the helper programs the application's shared folder, its defaults suite and a size-bounded
 * property-list reader.
 */
#include "extensions/shared/AppGroup.h"

#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Paths.h"

#include <QFile>

namespace tidewell::extension {

QString AppGroup::identifier() {
  return Paths::appGroupIdentifier();
}

QString AppGroup::containerPath() {
  return Paths::appGroup();
}

UserDefaults& AppGroup::userDefaults() {
  // Created on the first call and never deleted, so the reference stays valid until the process
  // ends.
  static auto* defaults = new UserDefaults(identifier());
  return *defaults;
}

QVariant AppGroup::readPropertyList(const QString& path, qint64 maximumBytes, QString* damage) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The size is checked before reading, and the read is capped at maximumBytes as well.
  if (file.size() > maximumBytes) {
    if (damage) *damage = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maximumBytes);
    return {};
  }
  const QVariant value = PropertyList::read(file.read(maximumBytes));
  // A missing file returned earlier and sets no damage, so a caller can tell absence from damage.
  if (!value.isValid() && damage) *damage = QStringLiteral("%1 is no property list").arg(path);
  return value;
}

}  // namespace tidewell::extension
