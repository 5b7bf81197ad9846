/*
 * Stands in for a desktop notification server on the session bus, recording each request instead
 * of showing it. Notify stores the request along with the id it hands back, CloseNotification
 * records the id and emits NotificationClosed, and GetCapabilities returns the list given at
 * construction. Tests emit ActionInvoked themselves to act out a click.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tidewell::test {

// A notification server that shows nothing: it records what it is asked.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Request {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint assignedId = 0;
  };

  explicit FakeNotificationServer(QStringList capabilities) : capabilities_(std::move(capabilities)) {}

  QList<Request> requests;
  QList<uint> closedIds;

 public slots:
  QStringList GetCapabilities() { return capabilities_; }

  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    Q_UNUSED(appIcon);
    Q_UNUSED(expireTimeout);
    // A nonzero replacesId comes back unchanged, so a replaced notification keeps its id.
    // Otherwise the counter starts after 100, so the first new notification gets 101 and the next
    // gets 102.
    const uint id = replacesId != 0 ? replacesId : ++lastId_;
    requests.append({appName, replacesId, summary, body, actions, hints, id});
    return id;
  }

  void CloseNotification(uint id) {
    closedIds.append(id);
    emit NotificationClosed(id, 3);
  }

 signals:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);

 private:
  QStringList capabilities_;
  uint lastId_ = 100;
};

}  // namespace tidewell::test
