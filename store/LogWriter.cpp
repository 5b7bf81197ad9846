#include "store/LogWriter.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Clock.h"
#include "store/AddressRedaction.h"

namespace tidewell {

namespace {

std::optional<QString> documentsFolder() {
  const QString folder = Paths::documents();
  // The log never makes the Documents folder: without one there is no log.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
  return folder;
}

bool appendWhole(const QString& path, const QByteArray& bytes) {
  const int descriptor =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t result = ::write(descriptor, bytes.constData() + written, bytes.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) break;
    written += result;
  }
  ::close(descriptor);
  return written == bytes.size();
}

}  // namespace

LogWriter::LogWriter(std::function<std::optional<QString>()> folder, Clock& clock)
    : folder_(std::move(folder)), clock_(clock) {}

LogWriter& LogWriter::shared() {
  // Never destroyed: operations on other threads may log while the process exits.
  static auto* const writer = new LogWriter(&documentsFolder, Clock::system());
  return *writer;
}

QString LogWriter::dateDescription(const QDateTime& date) {
  return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

std::optional<QString> LogWriter::logFilePath() const {
  return logFilePath(clock_.now());
}

std::optional<QString> LogWriter::logFilePath(const QDateTime& now) const {
  const std::optional<QString> folder = folder_();
  if (!folder) return std::nullopt;
  const QString day = dateDescription(now).section(QLatin1Char(' '), 0, 0);
  return *folder + QStringLiteral("/tidewell-") + day + QStringLiteral(".log");
}

void LogWriter::log(const QString& message) {
  // The line and its file are taken under the lock, so the lines of two
  // threads crossing midnight land in the files their dates name, in order.
  QMutexLocker locker(&mutex_);
  const QDateTime now = clock_.now();
  const std::optional<QString> path = logFilePath(now);
  if (!path) return;
  const QString line = QStringLiteral("RETAIL ") + dateDescription(now) + QLatin1Char('\t') +
                       redactingAddresses(message) + QLatin1Char('\n');
  appendWhole(*path, line.toUtf8());
}

namespace StorageCommon {

std::optional<QUrl> logFileURL() {
  const std::optional<QString> path = LogWriter::shared().logFilePath();
  if (!path) return std::nullopt;
  return QUrl::fromLocalFile(*path);
}

bool loggingEnabled() {
  return UserDefaults::standard().boolForKey(QStringLiteral("defaultEnableLogging"));
}

void log(const QString& message) {
  if (!loggingEnabled()) return;
  LogWriter::shared().log(message);
}

}  // namespace StorageCommon

}  // namespace tidewell
