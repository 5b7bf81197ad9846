#pragma once

#include <QtGlobal>

namespace tidewell {

// What an archive from outside may unpack to; anything beyond is refused before a
// single file is written.
struct UnzipLimits {
  qint64 maximumTotalSize = qint64(8) << 30;  // uncompressed bytes
  qint64 maximumEntryCount = 100000;
};

}  // namespace tidewell
