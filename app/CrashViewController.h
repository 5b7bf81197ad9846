#pragma once

#include "platform/diagnostics/CrashReport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class CrashViewController;
}

namespace tidewell {

class DiagnosticsClient;

// Asks, after a crash, whether to send a report: the user may add a name, an
// e-mail address and comments and attach today's log; a dump of the settings
// (without account names or tokens) always goes along.
class CrashViewController : public QWidget {
  Q_OBJECT
 public:
  // Log files above this size are not offered.
  static constexpr qint64 kLargestLog = 6999999;

  CrashViewController(DiagnosticsClient& client, QWidget* parent = nullptr);
  ~CrashViewController() override;

  void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

  void respond(UserConfirmation confirmation);
  std::vector<CrashAttachment> makeAttachments() const;

  std::optional<QString> settingsFile() const { return settingsFile_; }
  std::optional<QString> logFile() const { return logFile_; }
  Ui::CrashViewController& ui() { return *ui_; }

  // Today's log among `files` of the Documents folder, as the dialog offers it.
  static std::optional<QString> todaysLog(const QStringList& files, const QDate& today);
  // The preferences without anything that names an account or holds a token.
  static QVariantMap settingsWithoutSecrets(const QVariantMap& settings);
  // Hands a saved report to the desktop's mail program; nothing is sent by us.
  static void composeMail(const QString& folder, const QStringList& files);

 private:
  void writeSettingsSnapshot();
  void findLog();
  void removeSettingsSnapshot();

  std::unique_ptr<Ui::CrashViewController> ui_;
  DiagnosticsClient& client_;
  std::unique_ptr<QTemporaryDir> snapshotFolder_;
  std::optional<QString> settingsFile_;
  std::optional<QString> logFile_;
  std::function<void()> closeHandler_;
  bool responded_ = false;
};

}  // namespace tidewell
