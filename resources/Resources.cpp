#include "resources/Resources.h"

#include <QFile>

namespace tidewell {

std::optional<QByteArray> Resources::data(const QString& name, const QString& type) {
  QFile file(QStringLiteral(":/resources/%1.%2").arg(name, type));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace tidewell
