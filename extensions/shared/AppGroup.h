#pragma once

#include <QString>
#include <QVariant>

namespace tidewell {
class UserDefaults;
}

namespace tidewell::extension {

// The folder and defaults suite the application shares with its helper programs.
// The application is their only writer of data files; the helpers read them and
// must expect any of them to be missing, half-written by an older writer,
// damaged or of someone else's making.
class AppGroup {
 public:
  static QString identifier();  // "Q7R2M9K4TX.group.quorvik.Tidewell"
  static QString containerPath();
  // The app group's defaults suite, made on first use.
  static UserDefaults& userDefaults();

  // Nothing readable there: the file is missing, unreadable, larger than
  // `maximumBytes` or no property list. `damage` says why for the last two, which
  // a reader reports; a missing or unreadable file is plain absence.
  static QVariant readPropertyList(const QString& path, qint64 maximumBytes, QString* damage = nullptr);
};

}  // namespace tidewell::extension
