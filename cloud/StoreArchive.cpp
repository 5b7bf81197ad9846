/*
 * Provides file helpers for snapshots and backups: a private temporary work folder with a random
 * uppercase name, timestamped file names, a path that does not reuse an existing or symlinked
 * name, and unpack. unpack lists the archive before extracting, so an unexpected entry stops it
 * before anything is written. It then unzips with size and entry-count limits and checks that the
 * store file really exists afterwards.
 */
#include "cloud/StoreArchive.h"

#include "platform/archive/ZipArchive.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace tidewell {

std::optional<QString> StoreArchive::makeWorkFolder(QString* errorText) {
  const QString folder =
      QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // Mode 0700 limits the work folder to the user; on failure errorText carries the reason out.
  if (!Paths::ensureFolder(folder, 0700, errorText)) return std::nullopt;
  return folder;
}

QString StoreArchive::fileName(const QString& pattern, const QDateTime& when) {
  return pattern.arg(when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString StoreArchive::freePath(const QString& folder, const QString& pattern, const QDateTime& when) {
  const QString stamp = when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  QString path = folder + QLatin1Char('/') + pattern.arg(stamp);
  // isSymLink is checked as well because exists() follows links, so a dangling link would
  // otherwise count as free. A taken name becomes stamp_2, then stamp_3 and so on.
  for (int number = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++number)
    path = folder + QLatin1Char('/') + pattern.arg(stamp + QLatin1Char('_') + QString::number(number));
  return path;
}

StoreArchive::Unpacked StoreArchive::unpack(const QString& archivePath, const QString& workFolder) {
  Unpacked result;
  const QString storeEntry = folderName + QLatin1Char('/') + storeFileName;
  const ZipArchive::Listing listing = ZipArchive::list(archivePath);
  if (listing.error) {
    result.failure = listing.error->localizedDescription + QLatin1Char(' ') + listing.error->detail;
    return result;
  }
  bool hasStore = false;
  for (const ArchiveEntry& entry : listing.entries) {
    // Each entry must be either the store file (not a folder or link) or the folder entry itself.
    // For example, entries F/ and F/S pass, while adding F/x fails at F/x.
    if (entry.name == storeEntry && !entry.isFolder && !entry.isLink) {
      hasStore = true;
    } else if (!(entry.name == folderName + QLatin1Char('/') && entry.isFolder && !entry.isLink)) {
      result.failure = QStringLiteral("The archive holds an unexpected item: ") + entry.name;
      return result;
    }
  }
  if (!hasStore) {
    // A well-formed archive without the store is flagged storeMissing so the caller can end
    // without logging.
    result.storeMissing = true;
    result.failure = QStringLiteral("The archive holds no database");
    return result;
  }
  UnzipLimits limits;
  limits.maximumTotalSize = kMaximumStoreSize;
  // Two entries: the folder and the store file, as the listing check allows.
  limits.maximumEntryCount = 2;
  if (const auto error = ZipArchive::unzip(archivePath, workFolder, limits)) {
    result.failure = error->localizedDescription + QLatin1Char(' ') + error->detail;
    return result;
  }
  result.storePath = workFolder + QLatin1Char('/') + storeEntry;
  // This is rechecked after unzip, and storePath is cleared so a caller never gets the path of a
  // missing file.
  if (!QFileInfo(result.storePath).isFile()) {
    result.storeMissing = true;
    result.failure = QStringLiteral("The archive holds no database");
    result.storePath.clear();
  }
  return result;
}

}  // namespace tidewell
