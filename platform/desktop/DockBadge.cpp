#include "platform/desktop/DockBadge.h"

#include <QDBusMessage>
#include <QLocale>
#include <QVariantMap>

namespace tidewell {

namespace {

// Launchers match the signal to their icon by the desktop entry named in the
// URI; the object path only has to be ours.
const QString kApplicationUri = QStringLiteral("application://tidewell.desktop");
const QString kObjectPath = QStringLiteral("/com/canonical/unity/launcherentry/tidewell");
const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

}  // namespace

DockBadge::DockBadge(const QDBusConnection& bus) : bus_(bus) {}

void DockBadge::setBadgeCount(qint64 count) {
  QDBusMessage update = QDBusMessage::createSignal(kObjectPath, kInterface, QStringLiteral("Update"));
  const bool visible = count > 0;
  update << kApplicationUri
         << QVariantMap{{QStringLiteral("count"), visible ? count : qint64(0)},
                        {QStringLiteral("count-visible"), visible}};
  bus_.send(update);
}

void DockBadge::setBadgeText(const QString& text) {
  const QString trimmed = text.trimmed();
  bool isNumber = false;
  qint64 count = QLocale::c().toLongLong(trimmed, &isNumber);
  if (!isNumber) count = QLocale::system().toLongLong(trimmed, &isNumber);
  setBadgeCount(isNumber ? count : 0);
}

}  // namespace tidewell
