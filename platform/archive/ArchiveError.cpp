#include "platform/archive/ArchiveError.h"

#include <QFileInfo>

namespace tidewell {

namespace {
QString describe(ArchiveError::Code code, const QString& archiveName, const QString& item) {
  switch (code) {
    case ArchiveError::CannotOpen:
      return QStringLiteral("The file \"%1\" could not be opened as a zip archive.").arg(archiveName);
    case ArchiveError::CannotCreate:
      return QStringLiteral("The archive \"%1\" could not be written.").arg(archiveName);
    case ArchiveError::DestinationExists:
      return QStringLiteral("A file named \"%1\" already exists.").arg(archiveName);
    case ArchiveError::SourceMissing:
      return QStringLiteral("The item \"%1\" could not be read, so the archive \"%2\" was not made.")
          .arg(item, archiveName);
    case ArchiveError::NothingToArchive:
      return QStringLiteral("There is nothing to put into the archive \"%1\".").arg(archiveName);
    case ArchiveError::DuplicateName:
      return QStringLiteral("More than one file named \"%1\" was to be put into the archive \"%2\".")
          .arg(item, archiveName);
    case ArchiveError::UnsafeEntry:
      return QStringLiteral(
                 "The archive \"%1\" was not unpacked because the item \"%2\" would be placed "
                 "outside the destination folder.")
          .arg(archiveName, item);
    case ArchiveError::LinkEntry:
      return QStringLiteral("The archive \"%1\" was not unpacked because it contains a link (\"%2\").")
          .arg(archiveName, item);
    case ArchiveError::TooLarge:
      return QStringLiteral("The archive \"%1\" was not unpacked because its content is too large.")
          .arg(archiveName);
    case ArchiveError::TooManyEntries:
      return QStringLiteral("The archive \"%1\" was not unpacked because it holds too many items.")
          .arg(archiveName);
    case ArchiveError::Damaged:
      return QStringLiteral("The archive \"%1\" is damaged.").arg(archiveName);
    case ArchiveError::Unsupported:
      return QStringLiteral("The archive \"%1\" uses encryption or compression that is not supported.")
          .arg(archiveName);
    case ArchiveError::CannotExtract:
      return QStringLiteral("The item \"%1\" of the archive \"%2\" could not be written.")
          .arg(item, archiveName);
  }
  return QStringLiteral("The archive \"%1\" could not be processed.").arg(archiveName);
}
}  // namespace

ArchiveError ArchiveError::make(Code code, const QString& archivePath, const QString& item,
                                const QString& detail) {
  return ArchiveError{code, describe(code, QFileInfo(archivePath).fileName(), item), detail};
}

}  // namespace tidewell
