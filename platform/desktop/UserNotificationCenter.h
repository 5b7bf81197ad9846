#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

#include "platform/desktop/UserNotification.h"
#include "platform/desktop/UserNotificationCenterDelegate.h"

namespace tidewell {

// The user's notification centre: the desktop's notification server
// (org.freedesktop.Notifications) on the session bus. Lives on the main
// thread; deliver and removeDelivered may be called from any thread and take
// effect on the main thread.
class UserNotificationCenter : public QObject {
  Q_OBJECT

 public:
  // Linux has no per-application permission: notifications are allowed
  // exactly when a notification server answers.
  enum class AuthorizationStatus { NotDetermined, Denied, Authorized };
  using AuthorizationHandler = std::function<void(AuthorizationStatus)>;

  explicit UserNotificationCenter(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
  ~UserNotificationCenter() override;

  // The application's centre, made on the main thread on first use.
  static UserNotificationCenter& defaultCenter();

  // Not owned; the delegate must outlive the centre or be unset first.
  void setDelegate(UserNotificationCenterDelegate* delegate) { delegate_ = delegate; }

  AuthorizationStatus authorizationStatus() const;
  // Asks the server; the handler runs on the main thread with the answer.
  void requestAuthorization(AuthorizationHandler handler);

  void deliver(const UserNotification& notification);
  // Takes the notification off the screen, also when it is still on its way.
  void removeDelivered(const QString& identifier);

 private slots:
  void handleActionInvoked(uint serverId, const QString& actionKey);
  void handleNotificationClosed(uint serverId, uint reason);

 private:
  enum class ServerState { Unknown, Querying, Available, Missing };

  void queryServer();
  void serverAnswered(bool available, const QStringList& capabilities);
  void send(const UserNotification& notification);
  void notificationShown(const UserNotification& notification, uint serverId);
  void notificationFailed(const UserNotification& notification, const QString& errorName);
  void closeOnServer(uint serverId);
  QString bodyText(const QString& informativeText) const;

  QDBusConnection bus_;
  UserNotificationCenterDelegate* delegate_ = nullptr;
  ServerState serverState_ = ServerState::Unknown;
  bool serverReadsMarkup_ = false;
  std::vector<UserNotification> waitingForServer_;
  std::vector<AuthorizationHandler> waitingForAuthorization_;
  QHash<uint, UserNotification> shownByServerId_;
  QHash<QString, uint> serverIdByIdentifier_;
  QHash<QString, int> repliesOutstanding_;  // Notify calls sent, not yet answered
  QSet<QString> withdrawnWhileOutstanding_;
};

}  // namespace tidewell
