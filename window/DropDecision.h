#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tidewell {

// What a drop on the main window asks for: an OPML import of a file, or the
// add-feed sheet for an address. Only the first dropped file is looked at.
struct DropDecision {
  enum class Kind { Refused, ImportOPML, AddFeed };
  Kind kind = Kind::Refused;
  QString value;   // the file path or the address, unchanged
  QString reason;  // why a drop was refused, for the user

  // Files larger than this are no subscription list; reading them would only stall the window.
  static constexpr qint64 maximumOPMLSize = 16 * 1024 * 1024;

  // `fileSize` answers the size of a path, -1 when it cannot be read.
  static DropDecision decide(const QStringList& filePaths, const QString& text,
                             const std::function<qint64(const QString&)>& fileSize);
};

}  // namespace tidewell
