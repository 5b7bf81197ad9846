#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tidewell {

// A run that ended without saying goodbye, as the next start finds it.
struct CrashReport {
  QString identifier;
  // The version that was running; empty when its marker could not be read.
  QString version;
  QDateTime startedAt;
};

// One file or text handed along with a report. Without a file name it is the
// report's free text.
struct CrashAttachment {
  QString fileName;
  QString contentType;
  QByteArray data;

  bool isText() const { return fileName.isEmpty(); }
};

enum class UserConfirmation { DontSend, Send };

}  // namespace tidewell
