#pragma once

#include "store/LogFile.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// The log files the Log tab lists and the problem report it composes.
class LogReport {
 public:
  struct Listing {
    std::vector<LogFile> files;  // newest first
    // Set when the folder could not be read; the files are then empty.
    std::optional<QString> errorText;
  };

  struct MailMessage {
    QString recipient;
    QString subject;
    QString body;
    QStringList attachments;
  };
  using MailComposer = std::function<void(const MailMessage& message)>;

  LogReport() = delete;

  // Only the program's own logs ("tidewell-….log"); a file system that keeps
  // no birth time gives the modification time instead.
  static Listing logFiles(const QString& folder, const QDate& today = QDate::currentDate());

  static QString body(const QString& version, const QString& system, const QString& model, bool cloudSync,
                      std::optional<qint64> availableBytes);
  // The body for this machine now.
  static QString currentBody();

  // The private folder that holds the settings dump of a report.
  static QString dumpFolder();
  // Writes the preferences, without account names, tokens and archived
  // values, into a file only the user can read; none when that failed.
  static std::optional<QString> writeSettingsDump(const QString& folder = dumpFolder());
  // Dumps are only needed until the mail program has taken them: the next
  // launch removes what is left.
  static void removeStaleDumps(const QString& folder = dumpFolder());

  // Hands the message to the desktop's mail program; replaceable for tests.
  static void setMailComposer(MailComposer composer);
  static void compose(const MailMessage& message);
  static MailMessage message(const QStringList& logs, const std::optional<QString>& settingsDump);
};

}  // namespace tidewell
