/*
 * Looks up an application key by name, first in the environment and then in the key file. The file
 * is read only when its permissions keep it private to its owner.
 */
#include "integrations/ServiceKeys.h"

#include "platform/paths/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace tidewell {

QString ServiceKeys::filePath() {
  return Paths::config() + QStringLiteral("/service-keys");
}

std::optional<QString> ServiceKeys::value(const QString& name) {
  // The name "POCKET_CONSUMER_KEY" is read from "TIDEWELL_POCKET_CONSUMER_KEY". An empty variable
  // counts as absent, so the file is consulted next.
  const QByteArray fromEnvironment = qgetenv(("TIDEWELL_" + name).toUtf8().constData());
  if (!fromEnvironment.isEmpty()) return QString::fromUtf8(fromEnvironment);
  QFile file(filePath());
  const QFileInfo info(file);
  const auto othersMayRead =
      QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  // Gives nothing when the path is not a regular file, when group or others may read or write it,
  // when it is larger than 64 KiB, or when it cannot be opened.
  if (!info.isFile() || (info.permissions() & othersMayRead) || file.size() > 64 * 1024 ||
      !file.open(QIODevice::ReadOnly))
    return std::nullopt;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype equals = line.indexOf('=');
    // Lines without "=" or starting with it are skipped. The first line whose trimmed name matches
    // and whose value is non-empty wins.
    if (equals > 0 && line.left(equals).trimmed() == name.toUtf8()) {
      const QString found = QString::fromUtf8(line.mid(equals + 1).trimmed());
      if (!found.isEmpty()) return found;
    }
  }
  return std::nullopt;
}

QString ServiceKeys::missingKeysExplanation(const QString& serviceTitle) {
  return QStringLiteral(
             "%1 is not configured: this copy of Tidewell has no %1 application key. Put the keys "
             "into %2 (readable only by you) or into the environment.")
      .arg(serviceTitle, filePath());
}

}  // namespace tidewell
