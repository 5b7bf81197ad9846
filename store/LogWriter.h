#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tidewell {

class Clock;

// The diagnostic log: one file per UTC day, "tidewell-yyyy-MM-dd.log" in the
// user's Documents folder, one line per call:
//   "RETAIL " + the date as "yyyy-MM-dd HH:mm:ss +0000" in UTC + tab + message + line feed.
// The writer itself does not look at the logging preference: StorageCommon::log
// does, for every line of the program. Addresses in messages are written without user
// names, passwords and credential parameters.
//
// Lines from any number of threads are written one at a time, each whole, and
// appended; a new file is made for the first line of each UTC day, readable by
// the user only.
class LogWriter {
 public:
  // `folder` gives the folder for each line (none: nothing is written);
  // `clock` the time of each line and so the day of the file.
  LogWriter(std::function<std::optional<QString>()> folder, Clock& clock);

  // Writes into the Documents folder by the real time; what StorageCommon::log uses.
  static LogWriter& shared();

  // Today's file; none when there is no Documents folder.
  std::optional<QString> logFilePath() const;
  // Every failure is swallowed: a line that cannot be written is lost.
  void log(const QString& message);

  // The date's standard description: "2026-12-11 07:56:44 +0000".
  static QString dateDescription(const QDateTime& date);

 private:
  std::optional<QString> logFilePath(const QDateTime& now) const;

  std::function<std::optional<QString>()> folder_;
  Clock& clock_;
  QMutex mutex_;
};

namespace StorageCommon {

// Today's log file in the Documents folder, or none.
std::optional<QUrl> logFileURL();
// Whether the user has logging on ("defaultEnableLogging"); callers may ask it
// before they build an expensive message.
bool loggingEnabled();
// Writes the line only when logging is on: nothing reaches the Documents folder
// while the user has logging off.
void log(const QString& message);

}  // namespace StorageCommon

}  // namespace tidewell
