#pragma once

#include <QDateTime>
#include <QString>

namespace tidewell {

// One item of a zip archive as its central directory describes it.
struct ArchiveEntry {
  QString name;  // relative, "/"-separated; folders end with "/"
  qint64 size = 0;
  qint64 compressedSize = 0;
  QDateTime modified;
  bool isFolder = false;
  bool isLink = false;
};

}  // namespace tidewell
