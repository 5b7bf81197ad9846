#pragma once

#include <QString>
#include <QStringView>

namespace tidewell {

// Why an answer of a Mastodon server or of Reddit could not be read. The key path
// ("media_attachments[2].type") names the value that failed, for the log.
struct JsonDecodeError {
  enum Code {
    NotJson = 1,
    TooDeeplyNested = 2,  // refused before parsing, so hostile nesting cannot exhaust the stack
    ValueMissing = 3,     // a required key is absent or null
    TypeMismatch = 4,
    UnknownValue = 5,  // a word outside a closed set of kinds
  };

  static inline const QString domain = QStringLiteral("SourceRecords");

  Code code = NotJson;
  QString keyPath;
  QString detail;  // parser message, for the log only

  static JsonDecodeError make(Code code, const QString& detail = QString());

  // The path grows outwards while the failure travels up through the records that hold it.
  void enterKey(QStringView key);
  void enterIndex(qsizetype index);

  QString localizedDescription() const;
};

}  // namespace tidewell
