#pragma once

#include <QString>

namespace tidewell {

// A failure of packing or unpacking a zip archive, as a value the caller can show or log.
struct ArchiveError {
  enum Code {
    CannotOpen = 1,    // missing, unreadable or not a zip archive
    CannotCreate = 2,  // the archive file could not be written
    DestinationExists = 3,
    SourceMissing = 4,  // an item to be archived could not be read
    NothingToArchive = 5,
    DuplicateName = 6,  // two files to be archived share one entry name
    UnsafeEntry = 7,    // absolute, "..", or a location outside the destination
    LinkEntry = 8,
    TooLarge = 9,
    TooManyEntries = 10,
    Damaged = 11,        // checksum or size mismatch, truncated data
    Unsupported = 12,    // encrypted entries or an unknown compression method
    CannotExtract = 13,  // writing into the destination failed
  };

  static inline const QString domain = QStringLiteral("Archive");

  Code code = CannotOpen;
  QString localizedDescription;  // for the user
  QString detail;                // technical cause, for the log only

  static ArchiveError make(Code code, const QString& archivePath, const QString& item = QString(),
                           const QString& detail = QString());
};

}  // namespace tidewell
