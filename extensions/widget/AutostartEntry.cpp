/*
 * Manages the widget's XDG autostart entry. isEnabled reads it, and setEnabled writes or removes
 * it, preferring a copy of the installed launcher entry and falling back to the text from
 * entryFor.
 */
#include "extensions/widget/AutostartEntry.h"

#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tidewell::extension {

namespace {

const QString kEntryName = QStringLiteral("tidewell-widget.desktop");
constexpr qint64 kLargestEntry = 64 * 1024;

QByteArray readEntry(const QString& path) {
  QFile file(path);
  // A file that cannot be opened or exceeds 64 KiB reads as empty; isEnabled then counts an
  // existing entry as on, and setEnabled ignores an empty launcher.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestEntry) return {};
  return file.readAll();
}

// Only the main group counts; "Hidden=true" or a GNOME switch set to false
// keep an entry from starting anything.
bool switchedOff(const QByteArray& entry) {
  bool mainGroup = false;
  for (const QByteArray& raw : entry.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('[')) {
      // A later group header ends the main group; lines must match exactly after trimming.
      mainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!mainGroup) continue;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
  }
  return false;
}

}  // namespace

QString AutostartEntry::path() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart/") + kEntryName;
}

bool AutostartEntry::isEnabled() {
  if (!QFileInfo::exists(path())) return false;
  return !switchedOff(readEntry(path()));
}

QString AutostartEntry::entryFor(const QString& program) {
  QString quoted = program;
  // Inside the double quotes of an Exec key these four need a backslash, and
  // the key's own escaping doubles every backslash once more.
  quoted.replace(QChar('\\'), QStringLiteral("\\\\\\\\"));
  for (const QChar special : {QChar('"'), QChar('`'), QChar('$')})
    quoted.replace(special, QStringLiteral("\\\\") + special);
  // A lone % would start a field code such as %f.
  quoted.replace(QChar('%'), QStringLiteral("%%"));
  return QStringLiteral(
             "[Desktop Entry]\nType=Application\nName=Tidewell Widgets\nComment=View the latest unread "
             "news.\n"
             "Exec=\"%1\"\nIcon=tidewell\nTerminal=false\nCategories=Network;Feed;News;Qt;\n")
      .arg(quoted);
}

bool AutostartEntry::setEnabled(bool enabled) {
  const QString target = path();
  // Turning it off succeeds when there was nothing to remove.
  if (!enabled) return !QFileInfo::exists(target) || QFile::remove(target);
  const QString installed = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, kEntryName);
  QByteArray entry = installed.isEmpty() ? QByteArray() : readEntry(installed);
  // Copying a launcher that is itself switched off would write an entry that starts nothing, so
  // the generated one is used instead.
  if (entry.isEmpty() || switchedOff(entry))
    entry = entryFor(QCoreApplication::applicationFilePath()).toUtf8();
  if (!Paths::ensureFolder(QFileInfo(target).absolutePath())) return false;
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(entry);
  // QSaveFile replaces the entry only on commit, so a failed write leaves the old file in place.
  return file.commit();
}

}  // namespace tidewell::extension
