/*
 * Drives the crash-report dialog. On construction it writes a settings snapshot without secrets
 * into a private temporary folder and looks for today's log in Documents. It also registers as the
 * diagnostics client's attachment provider, so attachments are built from the form's state at send
 * time. respond answers the client once, removes the snapshot and calls the close handler; the
 * destructor unregisters and removes the snapshot again. composeMail stands apart, handing saved
 * files to a mail helper or a mailto link.
 */
#include "app/CrashViewController.h"

#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Workspace.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "platform/diagnostics/SettingsWithoutSecrets.h"
#include "platform/paths/Paths.h"
#include "ui_CrashViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace tidewell {

namespace {

const QString kSupportAddress = QStringLiteral("support@quorvik.com");

}  // namespace

CrashViewController::CrashViewController(DiagnosticsClient& client, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CrashViewController>()), client_(client) {
  ui_->setupUi(this);
  // On a parent without a layout the dialog adds one and fills it; a parent that already has a
  // layout is left to place the dialog itself.
  if (parent && !parent->layout()) {
    auto* layout = new QVBoxLayout(parent);
    layout->addWidget(this);
  }
  connect(ui_->sendButton, &QPushButton::clicked, this, [this] { respond(UserConfirmation::Send); });
  connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { respond(UserConfirmation::DontSend); });
  connect(ui_->logFilenameButton, &QPushButton::clicked, this, [this] {
    if (logFile_) Workspace::openLocalFile(*logFile_);
  });
  writeSettingsSnapshot();
  findLog();
  // The provider captures this, which is why the destructor clears it before the dialog goes away.
  client_.setAttachmentProvider([this](const CrashReport&) { return makeAttachments(); });
}

CrashViewController::~CrashViewController() {
  client_.setAttachmentProvider({});
  removeSettingsSnapshot();
}

QVariantMap CrashViewController::settingsWithoutSecrets(const QVariantMap& settings) {
  return tidewell::settingsWithoutSecrets(settings);
}

void CrashViewController::writeSettingsSnapshot() {
  snapshotFolder_ =
      std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tidewell-report-XXXXXX"));
  if (!snapshotFolder_->isValid()) return;
  // The folder is limited to its owner (0700) before the snapshot is written into it.
  QFile::setPermissions(snapshotFolder_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString name = QStringLiteral("Tidewell_Settings_%1.plist")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
  const QString path = snapshotFolder_->path() + QLatin1Char('/') + name;
  const QByteArray plist =
      PropertyList::writeXml(settingsWithoutSecrets(UserDefaults::standard().dictionaryRepresentation()));
  // On an empty plist or a failed write, settingsFile_ stays unset, no snapshot is attached and
  // the label keeps its text.
  if (plist.isEmpty() || !Paths::writeOwnerOnlyFile(path, plist)) return;
  settingsFile_ = path;
  ui_->attachmentsLabel->setText(QStringLiteral("Attached: ") + name);
}

void CrashViewController::removeSettingsSnapshot() {
  if (settingsFile_) QFile::remove(*settingsFile_);
  settingsFile_.reset();
  snapshotFolder_.reset();  // removes the folder
}

// Every qualifying file overwrites found, so the last match in the order of files wins. The date
// used is the birth time where the file system reports one, else the modification time, compared
// as a local date.
std::optional<QString> CrashViewController::todaysLog(const QStringList& files, const QDate& today) {
  std::optional<QString> found;
  for (const QString& path : files) {
    const QFileInfo file(path);
    if (!file.isFile()) continue;
    // The product word is matched as written: the log writer names its files in lower case.
    if (!file.fileName().toLower().endsWith(QLatin1String(".log")) ||
        !file.fileName().contains(QLatin1String("tidewell")))
      continue;
    const QDateTime created = file.birthTime().isValid() ? file.birthTime() : file.lastModified();
    if (!created.isValid() || created.toLocalTime().date() != today) continue;
    // kLargestLog is 6999999, so a log of exactly 7,000,000 bytes is skipped.
    if (file.size() > kLargestLog) continue;
    found = path;
  }
  return found;
}

void CrashViewController::findLog() {
  const QDir documents(Paths::documents());
  QStringList files;
  for (const QString& name : documents.entryList(QDir::Files)) files.append(documents.filePath(name));
  logFile_ = todaysLog(files, QDate::currentDate());
  if (!logFile_) return;
  ui_->logOptionButton->show();
  ui_->logFilenameButton->show();
  ui_->logFilenameButton->setText(QFileInfo(*logFile_).fileName());
}

std::vector<CrashAttachment> CrashViewController::makeAttachments() const {
  QString report;
  // Each non-empty field goes on its own line, and comments follow a blank line, e.g.
  // "Ann\nann@host\n\nIt froze".
  if (!ui_->userField->text().isEmpty()) report += ui_->userField->text() + QLatin1Char('\n');
  if (!ui_->emailField->text().isEmpty()) report += ui_->emailField->text() + QLatin1Char('\n');
  if (!ui_->commentsField->toPlainText().isEmpty())
    report += QLatin1Char('\n') + ui_->commentsField->toPlainText();

  std::vector<CrashAttachment> attachments;
  bool logAttached = false;
  if (logFile_ && ui_->logOptionButton->isChecked()) {
    QFile file(*logFile_);
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = file.readAll();
      const QString log = QString::fromUtf8(bytes);
      // The log is attached only if it survives a UTF-8 round trip unchanged; otherwise it is left
      // out and the user's text goes alone below.
      if (log.toUtf8() == bytes) {
        const QString text = report.isEmpty() ? log : report + QStringLiteral("\n\n") + log;
        attachments.push_back({QFileInfo(*logFile_).fileName(), QStringLiteral("text/plain"), text.toUtf8()});
        logAttached = true;
      }
    }
  }
  // The user's text becomes an unnamed, untyped attachment when no log carried it.
  if (!logAttached && !report.isEmpty()) attachments.push_back({QString(), QString(), report.toUtf8()});
  if (settingsFile_) {
    QFile file(*settingsFile_);
    if (file.open(QIODevice::ReadOnly))
      attachments.push_back(
          {QFileInfo(*settingsFile_).fileName(), QStringLiteral("application/x-plist"), file.readAll()});
  }
  return attachments;
}

void CrashViewController::respond(UserConfirmation confirmation) {
  // A second click, or Send after Cancel, must not reach the client twice.
  if (responded_) return;
  responded_ = true;
  // The address names the user only in a report the user chose to send.
  if (confirmation == UserConfirmation::Send && !ui_->emailField->text().isEmpty())
    client_.setUserIdentifier(ui_->emailField->text());
  client_.notifyWithUserConfirmation(confirmation);
  removeSettingsSnapshot();
  if (closeHandler_) closeHandler_();
}

void CrashViewController::composeMail(const QString& folder, const QStringList& files) {
  const QString subject = QStringLiteral("Tidewell crash report");
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
  if (!program.isEmpty()) {
    QStringList arguments{QStringLiteral("--subject"), subject};
    for (const QString& file : files) arguments << QStringLiteral("--attach") << file;
    arguments << kSupportAddress;
    // If xdg-email is missing or fails to start, the mailto fallback below is used.
    if (QProcess::startDetached(program, arguments)) return;
  }
  // Without a mail helper the report's folder is shown, and a message started.
  QUrl mail(QStringLiteral("mailto:") + kSupportAddress);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("subject"), subject);
  query.addQueryItem(QStringLiteral("body"), QStringLiteral("The report's files are in ") + folder);
  mail.setQuery(query);
  Workspace::openUrl(mail);
}

}  // namespace tidewell
