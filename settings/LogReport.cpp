/*
 * Gathers what a problem report needs. It lists the program's log files newest first, builds the
 * message body from version, system, model, sync flag and free space, and writes a settings dump
 * into a private caches folder. message() assembles recipient, subject, body and attachments, and
 * compose() hands the result to an installed composer or else to the desktop. The desktop path
 * tries xdg-email with real attachments first, and falls back to a mailto link plus showing the
 * files. Dumps carry a fixed name prefix, so removeStaleDumps can find them on a later launch.
 */
#include "settings/LogReport.h"

#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Workspace.h"
#include "platform/device/DeviceInfo.h"
#include "platform/diagnostics/SettingsWithoutSecrets.h"
#include "platform/paths/Paths.h"
#include "settings/InstalledHook.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUrlQuery>

#include <algorithm>

namespace tidewell {
namespace {

// The recipient of every message that message() builds.
const QString kSupportAddress = QStringLiteral("support@quorvik.com");
// The prefix of each dump's file name. removeStaleDumps deletes every file that starts with it, so
// nothing else kept in the dump folder should use it.
const QString kDumpPrefix = QStringLiteral("Tidewell_Settings_");

// The composer set by setMailComposer; compose() uses it only when get() yields a non-empty
// function.
InstalledHook<LogReport::MailComposer> installedComposer;

void composeWithDesktop(const LogReport::MailMessage& message) {
  // findExecutable searches the PATH; an empty result means the tool is absent, and the mailto
  // route is used.
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
  if (!program.isEmpty()) {
    QStringList arguments{QStringLiteral("--subject"), message.subject, QStringLiteral("--body"),
                          message.body};
    for (const QString& file : message.attachments) arguments << QStringLiteral("--attach") << file;
    // The recipient goes last, after all the options.
    arguments << message.recipient;
    // startDetached returns false only when the process could not be started, and only then does
    // this fall through to the mailto link. Success means the tool launched, not that a message
    // was composed.
    if (QProcess::startDetached(program, arguments)) return;
  }
  // A mail address cannot carry files: the message names them and the folder
  // is shown, so the user can attach them by hand.
  QUrl mail(QStringLiteral("mailto:") + message.recipient);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("subject"), message.subject);
  QString body = message.body;
  // For example, attachments {a.log, b.plist} append "Please attach: a.log, b.plist" after a blank
  // line.
  if (!message.attachments.isEmpty())
    body += QStringLiteral("\n\nPlease attach: ") + message.attachments.join(QStringLiteral(", "));
  query.addQueryItem(QStringLiteral("body"), body);
  mail.setQuery(query);
  Workspace::openUrl(mail);
  // The files are shown so the user can find them and attach them.
  if (!message.attachments.isEmpty()) Workspace().revealFiles(message.attachments);
}

}  // namespace

LogReport::Listing LogReport::logFiles(const QString& folder, const QDate& today) {
  Listing listing;
  const QDir directory(folder);
  // The log writer never makes the folder: before the first line there is none,
  // which is no fault of the folder.
  if (!directory.exists()) return listing;
  // A folder that exists but cannot be read yields an error text and no files; the path is written
  // with the system's own separators.
  if (!QFileInfo(folder).isReadable()) {
    listing.errorText =
        QStringLiteral("The log folder %1 cannot be read.").arg(QDir::toNativeSeparators(folder));
    return listing;
  }
  // Files only; the name test below does the actual selecting.
  const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& entry : entries) {
    // The log writer names its files "tidewell-yyyy-MM-dd.log".
    const QString name = entry.fileName();
    // The prefix test is case-sensitive but the extension test is not, so "tidewell-x.LOG" passes
    // and "Tidewell-x.log" does not.
    if (!name.startsWith(QLatin1String("tidewell-")) || !name.toLower().endsWith(QLatin1String(".log")))
      continue;
    // birthTime is invalid where the file system keeps none; an entry with neither time is
    // skipped.
    const QDateTime created = entry.birthTime().isValid() ? entry.birthTime() : entry.lastModified();
    if (!created.isValid()) continue;
    listing.files.emplace_back(QUrl::fromLocalFile(entry.absoluteFilePath()), created, entry.size(), today);
  }
  // Sorted newest first by created time; stable_sort keeps the directory's order among files with
  // equal times.
  std::stable_sort(listing.files.begin(), listing.files.end(),
                   [](const LogFile& a, const LogFile& b) { return a.created() > b.created(); });
  return listing;
}

QString LogReport::body(const QString& version, const QString& system, const QString& model, bool cloudSync,
                        std::optional<qint64> availableBytes) {
  // The empty lines after the two prompts leave room for the user to type.
  QString text =
      QStringLiteral("Description of your problem:\n\n\n\nSteps to reproduce:\n\n\n\nVersion: ") + version;
  text += QStringLiteral("\nSystem: ") + system;
  text += QStringLiteral("\nModel: ") + model;
  text += QStringLiteral("\nSync: ") + (cloudSync ? QStringLiteral("Yes") : QStringLiteral("No"));
  // The storage line is left out when no figure is known. formattedDataSize writes it in the
  // current locale's units, for example 1610612736 as "1.50 GiB".
  if (availableBytes)
    text += QStringLiteral("\nStorage space: ") + QLocale().formattedDataSize(*availableBytes);
  return text;
}

QString LogReport::currentBody() {
  // Free space is measured on the volume holding the home folder; an invalid volume leaves the
  // figure out of the body.
  const QStorageInfo home(QDir::homePath());
  std::optional<qint64> available;
  if (home.isValid()) available = home.bytesAvailable();
  // The program sets its version on the application object at launch.
  return body(QCoreApplication::applicationVersion(), QSysInfo::prettyProductName(), DeviceInfo::model(),
              UserDefaults::standard().boolForKey(QStringLiteral("defaultUseCloudKit")), available);
}

QString LogReport::dumpFolder() {
  // Fixed per user, so the launch that writes a dump and the next launch's removeStaleDumps look
  // in the same place.
  return Paths::caches() + QStringLiteral("/Log Report");
}

std::optional<QString> LogReport::writeSettingsDump(const QString& folder) {
  // The dump is written only if the folder can be made or already exists, and passes
  // isPrivateFolder; failing either check gives none.
  if (!Paths::ensureFolder(folder, 0700) || !Paths::isPrivateFolder(folder)) return std::nullopt;
  // The yyyyMMdd_HHmmss stamp makes dump names sort by the time they were written.
  const QString path = folder + QLatin1Char('/') + kDumpPrefix +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                       QStringLiteral(".plist");
  const QByteArray plist = PropertyList::writeXml(
      settingsWithoutSecrets(UserDefaults::standard().dictionaryRepresentation()));
  // An empty serialisation counts as a failure, so no empty file is written or reported.
  if (plist.isEmpty() || !Paths::writeOwnerOnlyFile(path, plist)) return std::nullopt;
  return path;
}

void LogReport::removeStaleDumps(const QString& folder) {
  QDir directory(folder);
  // Only names matching the prefix wildcard are removed; failed removals are ignored, and a
  // missing folder lists nothing.
  for (const QString& name : directory.entryList({kDumpPrefix + QStringLiteral("*")}, QDir::Files))
    directory.remove(name);
}

void LogReport::setMailComposer(MailComposer composer) {
  installedComposer.set(std::move(composer));
}

void LogReport::compose(const MailMessage& message) {
  // An installed composer replaces the desktop path entirely.
  if (const MailComposer composer = installedComposer.get())
    composer(message);
  else
    composeWithDesktop(message);
}

LogReport::MailMessage LogReport::message(const QStringList& logs,
                                          const std::optional<QString>& settingsDump) {
  // The fields follow MailMessage's order: recipient, subject, body, attachments. The logs come
  // first among the attachments, and the dump, if there is one, comes last.
  MailMessage mail{kSupportAddress, QStringLiteral("Tidewell Log Files"), currentBody(), logs};
  if (settingsDump) mail.attachments.append(*settingsDump);
  return mail;
}

}  // namespace tidewell
