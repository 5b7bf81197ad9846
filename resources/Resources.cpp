/*
 * Looks up files compiled into the Qt resource system under ":/resources/", each named name.type.
 */
#include "resources/Resources.h"

#include <QFile>

namespace tidewell {

std::optional<QByteArray> Resources::data(const QString& name, const QString& type) {
  QFile file(QStringLiteral(":/resources/%1.%2").arg(name, type));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

std::optional<QString> Resources::path(const QString& name, const QString& type) {
  const QString path = QStringLiteral(":/resources/%1.%2").arg(name, type);
  // Only checks that the resource exists; the ":/" path it returns opens with any Qt API that
  // accepts resource paths.
  if (!QFile::exists(path)) return std::nullopt;
  return path;
}

}  // namespace tidewell
