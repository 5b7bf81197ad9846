/*
 * Keeps usage events and crash reports on this machine, with one mutex guarding the shared state.
 * start writes a run marker into the folder and queues a CrashReport when the previous run's
 * marker is still there. stop removes the marker, so only a run that never reached stop leaves one
 * behind. processPendingReports shows the queue to the confirmation handler, and
 * notifyWithUserConfirmation empties it; on Send it saves each report under Reports/<identifier>
 * and hands the files to the composer.
 */
#include "platform/diagnostics/DiagnosticsClient.h"

#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QVersionNumber>

namespace tidewell {

namespace {

constexpr int kMaximumEvents = 500;
constexpr qint64 kMaximumMarkerBytes = 4096;

// A name from an attachment stays a plain name inside the report's folder.
QString safeFileName(const QString& name) {
  // Only the last part of the path is kept, so "../../x.log" becomes "x.log", while "logs/" or ""
  // leave nothing and become "attachment".
  const QString base = QFileInfo(name).fileName();
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
    return QStringLiteral("attachment");
  return base;
}

struct Marker {
  QString version;
  QDateTime startedAt;
};

Marker readMarker(const QString& path) {
  Marker marker;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return marker;
  // Only the first 4096 bytes are read. Lines without "=", or starting with it, are skipped, keys
  // are compared untrimmed, and unknown keys such as pid are ignored.
  const QByteArray text = file.read(kMaximumMarkerBytes);
  for (const QByteArray& line : text.split('\n')) {
    const int equals = line.indexOf('=');
    if (equals <= 0) continue;
    const QByteArray key = line.left(equals);
    const QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
    // A version that does not parse stays empty, which start treats as unknown rather than newer.
    if (key == "version" && !QVersionNumber::fromString(value).isNull()) marker.version = value;
    if (key == "started") marker.startedAt = QDateTime::fromString(value, Qt::ISODate);
  }
  return marker;
}

}  // namespace

DiagnosticsClient& DiagnosticsClient::shared() {
  // The instance is never deleted, so it stays reachable until the process ends.
  static DiagnosticsClient* client =
      new DiagnosticsClient(Paths::applicationSupport() + QStringLiteral("/Diagnostics"));
  return *client;
}

DiagnosticsClient::DiagnosticsClient(QString folder) : folder_(std::move(folder)) {}

void DiagnosticsClient::setAnalyticsEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  analyticsEnabled_ = enabled;
}

bool DiagnosticsClient::isAnalyticsEnabled() const {
  std::lock_guard lock(mutex_);
  return analyticsEnabled_;
}

void DiagnosticsClient::trackEvent(const QString& name, const QVariantMap& properties) {
  Q_UNUSED(properties);
  std::lock_guard lock(mutex_);
  if (!analyticsEnabled_) return;
  events_.append(name);
  // Past 500 entries the oldest name is dropped, so the list keeps the latest 500.
  if (events_.size() > kMaximumEvents) events_.removeFirst();
}

QStringList DiagnosticsClient::recordedEvents() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void DiagnosticsClient::setUserIdentifier(const QString& identifier) {
  std::lock_guard lock(mutex_);
  userIdentifier_ = identifier;
}

QString DiagnosticsClient::userIdentifier() const {
  std::lock_guard lock(mutex_);
  return userIdentifier_;
}

void DiagnosticsClient::setLogger(Logger logger) {
  std::lock_guard lock(mutex_);
  logger_ = std::move(logger);
}

void DiagnosticsClient::log(const QString& message) const {
  Logger logger;
  {
    std::lock_guard lock(mutex_);
    // The logger is copied and then called outside the lock, so it may call back into this client
    // without deadlocking.
    logger = logger_;
  }
  if (logger) logger(message);
}

QString DiagnosticsClient::markerPath() const {
  return folder_ + QStringLiteral("/running");
}

void DiagnosticsClient::start(const QString& version) {
  QString problem;
  if (!Paths::ensureFolder(folder_, 0700, &problem)) {
    log(QStringLiteral("Diagnostics folder cannot be made: %1").arg(problem));
    return;
  }
  std::optional<CrashReport> report;
  // An existing marker means the last run never reached stop. Example: a marker of 2.1 against our
  // 2.0 is logged and dropped, while 2.0 against 2.1, or an empty version, becomes a report;
  // versions compare numerically, so 2.10 is newer than 2.9.
  if (QFileInfo::exists(markerPath())) {
    const Marker marker = readMarker(markerPath());
    const QVersionNumber ours = QVersionNumber::fromString(version);
    if (!marker.version.isEmpty() && QVersionNumber::fromString(marker.version) > ours) {
      log(QStringLiteral(
              "The previous run of version %1 ended unexpectedly; this older version does not report it")
              .arg(marker.version));
    } else {
      report =
          CrashReport{QUuid::createUuid().toString(QUuid::WithoutBraces), marker.version, marker.startedAt};
    }
  }
  // The marker is overwritten even when an older one was found, so start queues each leftover
  // marker only once.
  const QByteArray markerText = "version=" + version.toUtf8() + "\nstarted=" +
                                QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() +
                                "\npid=" + QByteArray::number(QCoreApplication::applicationPid()) + "\n";
  if (!Paths::writeOwnerOnlyFile(markerPath(), markerText))
    log(QStringLiteral("The run marker cannot be written"));

  std::lock_guard lock(mutex_);
  version_ = version;
  started_ = true;
  crashedLastSession_ = report.has_value();
  if (report) pending_.push_back(*report);
}

void DiagnosticsClient::stop() {
  std::lock_guard lock(mutex_);
  // Nothing happens before start, after stop, or after a test crash request; in the last case the
  // marker stays and the next start queues a report.
  if (!started_ || testCrashRequested_) return;
  QFile::remove(markerPath());
  started_ = false;
}

bool DiagnosticsClient::didCrashInLastSession() const {
  std::lock_guard lock(mutex_);
  return crashedLastSession_;
}

std::vector<CrashReport> DiagnosticsClient::pendingReports() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void DiagnosticsClient::setUserConfirmationHandler(ConfirmationHandler handler) {
  std::lock_guard lock(mutex_);
  confirmationHandler_ = std::move(handler);
}

void DiagnosticsClient::setAttachmentProvider(AttachmentProvider provider) {
  std::lock_guard lock(mutex_);
  attachmentProvider_ = std::move(provider);
}

void DiagnosticsClient::setReportComposer(ReportComposer composer) {
  std::lock_guard lock(mutex_);
  reportComposer_ = std::move(composer);
}

void DiagnosticsClient::processPendingReports() {
  ConfirmationHandler handler;
  std::vector<CrashReport> reports;
  {
    std::lock_guard lock(mutex_);
    handler = confirmationHandler_;
    reports = pending_;
  }
  if (handler && !reports.empty()) handler(reports);
}

void DiagnosticsClient::notifyWithUserConfirmation(UserConfirmation confirmation) {
  std::vector<CrashReport> reports;
  AttachmentProvider provider;
  ReportComposer composer;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the queue under the lock whatever the decision, so DontSend discards the
    // reports and a second call finds none.
    reports.swap(pending_);
    provider = attachmentProvider_;
    composer = reportComposer_;
  }
  if (confirmation != UserConfirmation::Send) return;
  for (const CrashReport& report : reports) {
    // Attachments are fetched and saved without holding the lock, which saveReport needs because
    // userIdentifier takes the lock again.
    const std::vector<CrashAttachment> attachments =
        provider ? provider(report) : std::vector<CrashAttachment>();
    QString reportFolder;
    const QStringList files = saveReport(report, attachments, &reportFolder);
    // A report whose folder or text could not be written is skipped, and the composer is not
    // called for it.
    if (files.isEmpty()) continue;
    if (composer) composer(reportFolder, files);
  }
}

QStringList DiagnosticsClient::saveReport(const CrashReport& report,
                                          const std::vector<CrashAttachment>& attachments,
                                          QString* reportFolder) const {
  *reportFolder = folder_ + QStringLiteral("/Reports/") + report.identifier;
  QString problem;
  if (!Paths::ensureFolder(folder_ + QStringLiteral("/Reports"), 0700, &problem) ||
      !Paths::ensureFolder(*reportFolder, 0700, &problem)) {
    log(QStringLiteral("A crash report cannot be saved: %1").arg(problem));
    return {};
  }
  QByteArray summary = "Version: " + report.version.toUtf8() +
                       "\nStarted: " + report.startedAt.toString(Qt::ISODate).toUtf8() +
                       "\nUser: " + userIdentifier().toUtf8() + "\n";
  QStringList files;
  for (const CrashAttachment& attachment : attachments) {
    if (attachment.isText()) {
      // Text attachments are appended to report.txt instead of becoming files.
      summary += "\n" + attachment.data;
      continue;
    }
    const QString path = *reportFolder + QLatin1Char('/') + safeFileName(attachment.fileName);
    // A file that cannot be written is left out. Two attachments with the same name write to the
    // same path, so the later one wins and the path is listed twice.
    if (Paths::writeOwnerOnlyFile(path, attachment.data)) files.append(path);
  }
  const QString summaryPath = *reportFolder + QStringLiteral("/report.txt");
  // Without report.txt nothing is returned, even if attachment files were written.
  if (!Paths::writeOwnerOnlyFile(summaryPath, summary)) return {};
  files.prepend(summaryPath);
  return files;
}

void DiagnosticsClient::generateTestCrash() {
  std::lock_guard lock(mutex_);
  // This only sets the flag that stop checks, so the marker of this run survives a clean end.
  testCrashRequested_ = true;
}

}  // namespace tidewell
