#pragma once

#include <QIcon>
#include <QString>

namespace tidewell {

// The application's own pictures by the names the shell uses for them.
class AppIcons {
 public:
  AppIcons() = delete;

  // "StatusBar Icon", "StatusBar Icon Inactive", "tidewell"…; a null icon when
  // there is no such picture.
  static QIcon named(const QString& name);
  // The launcher icon for the "defaultDockApplicationIcon" choice: 1 to 8 pick
  // a variant, anything else the application's own icon.
  static QIcon applicationIcon(qint64 choice);
  // The resource name of that choice ("AppIconRound"), or "tidewell".
  static QString applicationIconName(qint64 choice);
};

}  // namespace tidewell
