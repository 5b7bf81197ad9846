/*
 * Reads an installed application's desktop entry and turns its Exec line into a program and
 * argument list for opening one address. find limits the id to a plain file name and resolves it
 * through the XDG application folders. load parses Name, Icon, Exec and Hidden from the main
 * group. commandLine splits Exec by its quoting and expands its field codes, and launch starts the
 * result detached, with no shell in between.
 */
#include "platform/desktop/DesktopEntry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace tidewell {

namespace {

// Files larger than 256 KiB are refused before being read.
constexpr qint64 kMaximumEntrySize = 256 * 1024;

// A value of a desktop entry knows the escapes \s \n \t \r and \\.
QString unescapeValue(const QString& value) {
  QString result;
  result.reserve(value.size());
  for (qsizetype index = 0; index < value.size(); ++index) {
    const QChar character = value.at(index);
    // A lone trailing backslash is kept as it is; "a\sb" gives "a b", and an unknown escape such
    // as "\x" keeps both characters.
    if (character != QLatin1Char('\\') || index + 1 == value.size()) {
      result += character;
      continue;
    }
    const QChar escaped = value.at(++index);
    switch (escaped.unicode()) {
      case 's':
        result += QLatin1Char(' ');
        break;
      case 'n':
        result += QLatin1Char('\n');
        break;
      case 't':
        result += QLatin1Char('\t');
        break;
      case 'r':
        result += QLatin1Char('\r');
        break;
      default:
        result += QLatin1Char('\\');
        result += escaped;
    }
  }
  return result;
}

// Splits the Exec value into arguments by its own quoting rules: spaces
// separate, double quotes group, and inside quotes a backslash escapes the
// next character. None when a quote is left open.
std::optional<QStringList> splitCommandLine(const QString& exec) {
  // Example: `app "a b" c` gives [app, "a b", c]; `""` gives one empty argument, because the quote
  // alone starts an argument. Outside quotes, a backslash is an ordinary character.
  QStringList arguments;
  QString current;
  bool inArgument = false;
  bool quoted = false;
  for (qsizetype index = 0; index < exec.size(); ++index) {
    const QChar character = exec.at(index);
    if (quoted) {
      if (character == QLatin1Char('"')) {
        quoted = false;
      } else if (character == QLatin1Char('\\') && index + 1 < exec.size()) {
        current += exec.at(++index);
      } else {
        current += character;
      }
    } else if (character == QLatin1Char('"')) {
      quoted = true;
      inArgument = true;
    } else if (character == QLatin1Char(' ') || character == QLatin1Char('\t')) {
      if (inArgument) arguments << std::exchange(current, {});
      inArgument = false;
    } else {
      current += character;
      inArgument = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inArgument) arguments << current;
  return arguments;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::find(const QString& desktopId) {
  // The id names a file in the application folders and nothing beyond them.
  if (!desktopId.endsWith(QStringLiteral(".desktop")) || desktopId.contains(QLatin1Char('/')))
    return std::nullopt;
  const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
  if (path.isEmpty()) return std::nullopt;
  return load(path);
}

std::optional<DesktopEntry> DesktopEntry::load(const QString& path) {
  QFile file(path);
  // An unreadable file and an oversized one both give none.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumEntrySize) return std::nullopt;
  DesktopEntry entry;
  entry.path_ = path;
  bool inMainGroup = false;
  bool hidden = false;
  for (const QByteArray& rawLine : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(rawLine).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      inMainGroup = line == QStringLiteral("[Desktop Entry]");
      continue;
    }
    // Keys of other groups are ignored, and within the main group a later key overwrites an
    // earlier one. Localized keys such as "Name[de]" never equal "Name" and are skipped.
    if (!inMainGroup) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Lines without '=' or with nothing before it are skipped.
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = unescapeValue(line.mid(equals + 1).trimmed());
    if (key == QStringLiteral("Name"))
      entry.name_ = value;
    else if (key == QStringLiteral("Icon"))
      entry.icon_ = value;
    else if (key == QStringLiteral("Exec"))
      entry.exec_ = value;
    else if (key == QStringLiteral("Hidden"))
      hidden = value == QStringLiteral("true");
  }
  // An entry without Exec cannot start anything, so it counts as absent, like a hidden one.
  if (hidden || entry.exec_.isEmpty()) return std::nullopt;
  return entry;
}

QStringList DesktopEntry::commandLine(const QUrl& url) const {
  const auto arguments = splitCommandLine(exec_);
  if (!arguments || arguments->isEmpty()) return {};
  // Local files are passed as paths, other addresses fully encoded.
  const QString address = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
  QStringList command;
  bool addressPlaced = false;
  for (const QString& argument : *arguments) {
    // Field codes that stand alone expand to whole arguments.
    if (argument == QStringLiteral("%u") || argument == QStringLiteral("%U") ||
        argument == QStringLiteral("%f") || argument == QStringLiteral("%F")) {
      // Only the first field code receives the address; a later standalone one adds no argument at
      // all.
      if (!addressPlaced) command << address;
      addressPlaced = true;
      continue;
    }
    if (argument == QStringLiteral("%i")) {
      // %i becomes two arguments, or none when the entry has no icon.
      if (!icon_.isEmpty()) command << QStringLiteral("--icon") << icon_;
      continue;
    }
    QString expanded;
    for (qsizetype index = 0; index < argument.size(); ++index) {
      // Example: "--name=%c" gives "--name=Firefox" and "--url=%u" gives "--url=<address>"; a
      // trailing lone '%' is kept.
      if (argument.at(index) != QLatin1Char('%') || index + 1 == argument.size()) {
        expanded += argument.at(index);
        continue;
      }
      const QChar code = argument.at(++index);
      if (code == QLatin1Char('%'))
        expanded += QLatin1Char('%');
      else if (code == QLatin1Char('c'))
        expanded += name_;
      else if (code == QLatin1Char('k'))
        expanded += path_;
      else if (QStringLiteral("uUfF").contains(code) && !addressPlaced) {
        expanded += address;
        addressPlaced = true;
      }
      // The deprecated codes expand to nothing.
    }
    command << expanded;
  }
  // An Exec without any field code still receives the address, as the last argument.
  if (!addressPlaced) command << address;
  return command;
}

bool DesktopEntry::launch(const QUrl& url) const {
  QStringList command = commandLine(url);
  // Empty when Exec has an open quote or no words.
  if (command.isEmpty()) return false;
  const QString program = command.takeFirst();
  // False when the program could not be started.
  return QProcess::startDetached(program, command);
}

}  // namespace tidewell
