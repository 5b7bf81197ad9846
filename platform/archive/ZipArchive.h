#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "platform/archive/ArchiveEntry.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/UnzipLimits.h"

namespace tidewell {

// Packs and unpacks zip archives (snapshots and backups of the store). File data is
// streamed, never read whole into memory. Every call is synchronous and may take long
// for a large store: call it from a background queue, never from the GUI thread.
class ZipArchive {
 public:
  // Receives the fraction done, from 0 to 1, on the calling thread.
  using Progress = std::function<void(double fractionDone)>;

  enum class FolderEntries {
    UnderFolderName,  // "quorvik.Tidewell/Tidewell.sqlite" for the folder ".../quorvik.Tidewell"
    ContentsOnly,     // "Tidewell.sqlite"
  };

  struct Listing {
    std::vector<ArchiveEntry> entries;
    std::optional<ArchiveError> error;
  };

  // Writes a new archive of the folder, its subfolders included. Links inside the folder
  // are left out, so nothing from outside it can slip in. The archive must not exist yet.
  static std::optional<ArchiveError> zipFolder(const QString& folderPath, const QString& archivePath,
                                               FolderEntries entries = FolderEntries::UnderFolderName,
                                               const Progress& progress = {});

  // Writes a new archive holding the files under their own names (no folders).
  static std::optional<ArchiveError> zipFiles(const QStringList& filePaths, const QString& archivePath,
                                              const Progress& progress = {});

  static Listing list(const QString& archivePath);

  // Unpacks into the destination folder (made when missing), overwriting files of the same
  // name. Absolute names, ".." components, links, locations that leave the destination
  // (also through a link already inside it) and content beyond the limits are refused
  // before anything is written.
  static std::optional<ArchiveError> unzip(const QString& archivePath, const QString& destinationPath,
                                           const UnzipLimits& limits = {}, const Progress& progress = {});
};

}  // namespace tidewell
