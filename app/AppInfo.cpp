/*
 * Fixed identity strings; the version and build number come from macros supplied when the program
 * is built.
 */
#include "app/AppInfo.h"

namespace tidewell {

QString AppInfo::displayName() {
  return QStringLiteral("Tidewell");
}
QString AppInfo::shortVersion() {
  return QStringLiteral(TIDEWELL_SHORT_VERSION);
}
QString AppInfo::buildNumber() {
  return QStringLiteral(TIDEWELL_BUILD_NUMBER);
}
QString AppInfo::copyright() {
  return QStringLiteral("Copyright © 2026 Quorvik. All rights reserved.");
}

}  // namespace tidewell
