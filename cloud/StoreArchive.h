#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tidewell {

// The zip archives of the store that snapshots and backups are: one folder
// "quorvik.Tidewell" holding one file "Tidewell.sqlite". An archive comes from
// outside (iCloud, a file the user chose), so unpacking takes nothing else.
class StoreArchive {
 public:
  static inline const QString folderName = QStringLiteral("quorvik.Tidewell");
  static inline const QString storeFileName = QStringLiteral("Tidewell.sqlite");
  // The copy of the current store that every restore leaves in Documents first.
  static inline const QString beforeRestorePattern = QStringLiteral("Backup_Tidewell_Before_Restore_%1.tdwb");
  // The largest store an archive may unpack to.
  static constexpr qint64 kMaximumStoreSize = qint64(64) << 30;

  // A new folder below the temporary folder that only the user can enter; the
  // store copies and unpacked archives live there. None when it cannot be made.
  static std::optional<QString> makeWorkFolder(QString* errorText = nullptr);

  // "Snapshot_Tidewell_%1.tdwb" and the like, filled with the local date and
  // time as "yyyyMMdd_HHmmss".
  static QString fileName(const QString& pattern, const QDateTime& when);

  // The file name above in the folder; when a file of that name exists (two
  // copies in one second) a number follows the date, so no copy replaces another.
  static QString freePath(const QString& folder, const QString& pattern, const QDateTime& when);

  struct Unpacked {
    QString storePath;     // the unpacked "Tidewell.sqlite"
    QString failure;       // empty on success; for the log
    bool storeMissing = false;
  };
  // Unpacks the archive into the work folder. Refused before anything is written:
  // an archive that is no zip, is damaged, names anything but the store file and
  // its folder, holds links, absolute or ".." names, or is too large.
  static Unpacked unpack(const QString& archivePath, const QString& workFolder);
};

}  // namespace tidewell
