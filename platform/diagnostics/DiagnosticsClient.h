#pragma once

#include "platform/diagnostics/CrashReport.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace tidewell {

// Usage events and crash reports, kept on this machine. Nothing is sent
// anywhere and there is no service key: a crash is known at the next start
// from the run marker the crashed run left behind, and a report the user
// agrees to send is written into a private folder and handed to the report
// composer (the desktop's mail handler, set by the application).
class DiagnosticsClient {
 public:
  // Returns true when the application asks the user itself.
  using ConfirmationHandler = std::function<bool(const std::vector<CrashReport>& reports)>;
  using AttachmentProvider = std::function<std::vector<CrashAttachment>(const CrashReport& report)>;
  // The folder of one saved report and its files, the report text first.
  using ReportComposer = std::function<void(const QString& folder, const QStringList& files)>;
  using Logger = std::function<void(const QString& message)>;

  // The application's client over <Application Support>/Diagnostics.
  static DiagnosticsClient& shared();

  // `folder` holds the run marker and the saved reports; made 0700 on start.
  explicit DiagnosticsClient(QString folder);

  // Off until said otherwise, so that no event slips through before the user's
  // choice is read at launch.
  void setAnalyticsEnabled(bool enabled);
  bool isAnalyticsEnabled() const;
  void trackEvent(const QString& name, const QVariantMap& properties = {});
  // The events recorded in this run, oldest first (at most the last 500).
  QStringList recordedEvents() const;

  void setUserIdentifier(const QString& identifier);
  QString userIdentifier() const;

  void setLogger(Logger logger);

  // Reads the marker of the previous run and leaves this run's own. A marker
  // left by a newer version is logged and not offered: this version cannot
  // know what that one would have reported.
  void start(const QString& version);
  // A clean end: takes the marker away, unless a test crash was asked for.
  void stop();
  bool didCrashInLastSession() const;
  std::vector<CrashReport> pendingReports() const;

  void setUserConfirmationHandler(ConfirmationHandler handler);
  void setAttachmentProvider(AttachmentProvider provider);
  void setReportComposer(ReportComposer composer);
  // Hands the pending reports to the confirmation handler; without one, or when
  // it leaves the decision to the client, they are kept unsent.
  void processPendingReports();
  // The user's decision on every pending report. With Send each report's
  // attachments are asked for now, on this thread, and saved; then the
  // composer gets them.
  void notifyWithUserConfirmation(UserConfirmation confirmation);

  // Makes the next start behave as after a crash, without crashing this one.
  void generateTestCrash();

  QString folder() const { return folder_; }
  QString markerPath() const;

 private:
  void log(const QString& message) const;
  QStringList saveReport(const CrashReport& report, const std::vector<CrashAttachment>& attachments,
                         QString* reportFolder) const;

  const QString folder_;
  mutable std::mutex mutex_;
  bool analyticsEnabled_ = false;
  QStringList events_;
  QString userIdentifier_;
  Logger logger_;
  QString version_;
  bool started_ = false;
  bool testCrashRequested_ = false;
  bool crashedLastSession_ = false;
  std::vector<CrashReport> pending_;
  ConfirmationHandler confirmationHandler_;
  AttachmentProvider attachmentProvider_;
  ReportComposer reportComposer_;
};

}  // namespace tidewell
