#pragma once

#include <QDBusConnection>
#include <QString>

namespace tidewell {

// The count on the application's launcher icon: the launcher-entry protocol
// (com.canonical.Unity.LauncherEntry) that docks and task managers listen to
// on the session bus. Safe to use from any thread.
class DockBadge {
 public:
  explicit DockBadge(const QDBusConnection& bus = QDBusConnection::sessionBus());

  // 0 hides the badge: a "0" is never shown.
  void setBadgeCount(qint64 count);
  // A label that is a number (digit grouping allowed) shows as the count;
  // empty text, or text that is no number, hides the badge, since launchers
  // can show only numbers.
  void setBadgeText(const QString& text);

 private:
  QDBusConnection bus_;
};

}  // namespace tidewell
