/*
 * Shows notifications through the desktop's notification server on D-Bus and keeps track of them.
 * deliver queues a notification until a GetCapabilities query has found the server; send then
 * issues Notify and records the server id it returns. removeDelivered closes a notification,
 * including one whose Notify reply is still pending, by marking it in withdrawnWhileOutstanding_
 * while repliesOutstanding_ counts unanswered sends. The server's ActionInvoked and
 * NotificationClosed signals are matched to notifications by server id. The public methods that
 * change state first hop to the main thread, so the queues and maps change only there.
 */
#include "platform/desktop/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPointer>
#include <QUrl>

#include <mutex>

#include "platform/runtime/MainQueue.h"

namespace tidewell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key the server reports when the notification itself is activated; it is sent with the
// label "Open".
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage serverCall(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// Runs the member on the main thread, at once when already there.
template <typename Function>
bool hopToMainQueue(UserNotificationCenter* center, Function&& work) {
  // On the main thread it returns false, and the caller runs its own body. Elsewhere it posts the
  // work and returns true, and the caller returns at once.
  if (MainQueue::isCurrent()) return false;
  // A centre destroyed before the posted work runs turns the work into a no-op.
  QPointer<UserNotificationCenter> guarded(center);
  MainQueue::async([guarded, work = std::forward<Function>(work)]() {
    if (guarded) work(guarded.data());
  });
  return true;
}

}  // namespace

UserNotificationCenter::UserNotificationCenter(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
  // Connected at construction, before anything is sent, so no activation or close of one of our
  // notifications is missed.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(handleActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(handleNotificationClosed(uint, uint)));
}

UserNotificationCenter::~UserNotificationCenter() {
  bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(handleActionInvoked(uint, QString)));
  bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(handleNotificationClosed(uint, uint)));
}

UserNotificationCenter& UserNotificationCenter::defaultCenter() {
  static UserNotificationCenter* center = nullptr;
  static std::once_flag made;
  // MainQueue::sync makes the centre on the main thread even when the first caller is another
  // thread; call_once keeps concurrent first callers to one centre.
  std::call_once(made, [] { MainQueue::sync([] { center = new UserNotificationCenter(); }); });
  return *center;
}

UserNotificationCenter::AuthorizationStatus UserNotificationCenter::authorizationStatus() const {
  // Unknown and Querying give NotDetermined, Missing gives Denied, Available gives Authorized.
  switch (serverState_) {
    case ServerState::Available:
      return AuthorizationStatus::Authorized;
    case ServerState::Missing:
      return AuthorizationStatus::Denied;
    case ServerState::Unknown:
    case ServerState::Querying:
      break;
  }
  return AuthorizationStatus::NotDetermined;
}

void UserNotificationCenter::requestAuthorization(AuthorizationHandler handler) {
  if (hopToMainQueue(this, [handler](UserNotificationCenter* self) { self->requestAuthorization(handler); }))
    return;
  // Any state but Available asks the server again, Missing included. The handler then runs in
  // serverAnswered.
  if (serverState_ == ServerState::Available) {
    handler(AuthorizationStatus::Authorized);
    return;
  }
  waitingForAuthorization_.push_back(std::move(handler));
  queryServer();
}

void UserNotificationCenter::deliver(const UserNotification& notification) {
  if (hopToMainQueue(this, [notification](UserNotificationCenter* self) { self->deliver(notification); }))
    return;
  // The delegate may veto presentation; a vetoed notification is dropped without a trace.
  if (delegate_ && !delegate_->shouldPresent(notification)) return;
  // A new delivery cancels an earlier withdrawal of the same identifier, so this delivery's reply
  // is not closed on arrival.
  withdrawnWhileOutstanding_.remove(notification.identifier);
  if (serverState_ == ServerState::Available) {
    send(notification);
    return;
  }
  waitingForServer_.push_back(notification);
  queryServer();
}

void UserNotificationCenter::removeDelivered(const QString& identifier) {
  if (hopToMainQueue(this, [identifier](UserNotificationCenter* self) { self->removeDelivered(identifier); }))
    return;
  std::erase_if(waitingForServer_,
                [&identifier](const UserNotification& waiting) { return waiting.identifier == identifier; });
  // A Notify still awaiting its reply is marked, and notificationShown closes it as soon as its
  // server id arrives.
  if (repliesOutstanding_.contains(identifier)) withdrawnWhileOutstanding_.insert(identifier);
  // Both maps forget a shown notification before it is closed, so the later NotificationClosed
  // signal finds nothing to clean up.
  if (const auto shown = serverIdByIdentifier_.constFind(identifier); shown != serverIdByIdentifier_.cend()) {
    const uint serverId = *shown;
    serverIdByIdentifier_.erase(shown);
    shownByServerId_.remove(serverId);
    closeOnServer(serverId);
  }
}

// Asking for the capabilities starts a server that is activated on demand and
// tells whether it reads markup in the body.
void UserNotificationCenter::queryServer() {
  // Only one query runs at a time; later callers only add to the waiting lists.
  if (serverState_ == ServerState::Querying) return;
  serverState_ = ServerState::Querying;
  auto* watcher =
      new QDBusPendingCallWatcher(bus_.asyncCall(serverCall(QStringLiteral("GetCapabilities"))), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    const QDBusPendingReply<QStringList> reply = *finished;
    if (reply.isError()) qWarning() << "Notifications: no notification server:" << reply.error().message();
    // On error, capabilities are empty, so serverReadsMarkup_ also becomes false.
    serverAnswered(!reply.isError(), reply.isError() ? QStringList() : reply.value());
  });
}

void UserNotificationCenter::serverAnswered(bool available, const QStringList& capabilities) {
  serverState_ = available ? ServerState::Available : ServerState::Missing;
  serverReadsMarkup_ = capabilities.contains(QStringLiteral("body-markup"));
  // A later delivery asks again: the server may start after the application.
  const auto waiting = std::exchange(waitingForServer_, {});
  if (available) {
    for (const auto& notification : waiting) send(notification);
  }
  const AuthorizationStatus status = authorizationStatus();
  // Authorization handlers run after the queued sends, each exactly once.
  for (const auto& handler : std::exchange(waitingForAuthorization_, {})) handler(status);
}

void UserNotificationCenter::send(const UserNotification& notification) {
  QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tidewell")}};
  if (notification.playsSound)
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  if (!notification.contentImagePath.isEmpty())
    hints.insert(QStringLiteral("image-path"),
                 QUrl::fromLocalFile(notification.contentImagePath).toString(QUrl::FullyEncoded));

  QDBusMessage call = serverCall(QStringLiteral("Notify"));
  // replaces_id is the server id of a shown notification with this identifier, or 0 for a new one.
  // Actions go as key and label pairs, and an expire timeout of -1 leaves the timeout to the
  // server.
  call << QStringLiteral("Tidewell") << serverIdByIdentifier_.value(notification.identifier, 0u)
       << QStringLiteral("tidewell") << notification.title << bodyText(notification.informativeText)
       << QStringList{kDefaultAction, QStringLiteral("Open")} << hints << qint32(-1);
  // Counted before the call leaves, so a removeDelivered made before the reply sees it as
  // outstanding.
  ++repliesOutstanding_[notification.identifier];

  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notification](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            // The count is dropped when it reaches zero, before notificationShown or
            // notificationFailed check it.
            if (--repliesOutstanding_[notification.identifier] <= 0)
              repliesOutstanding_.remove(notification.identifier);
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
              notificationFailed(notification, reply.error().name());
            } else {
              notificationShown(notification, reply.value());
            }
          });
}

void UserNotificationCenter::notificationShown(const UserNotification& notification, uint serverId) {
  const QString& identifier = notification.identifier;
  if (withdrawnWhileOutstanding_.contains(identifier)) {
    // The withdrawal mark stays while other sends of the identifier are still unanswered, so their
    // replies are closed too.
    if (!repliesOutstanding_.contains(identifier)) withdrawnWhileOutstanding_.remove(identifier);
    closeOnServer(serverId);
    return;
  }
  // Two deliveries of one identifier in quick succession both went out without
  // a server id to replace; the newer one stays.
  const uint previous = serverIdByIdentifier_.value(identifier, 0u);
  // If two sends answer with ids 5 and then 6, notification 5 is closed and the identifier maps to
  // 6. A reply that returns the id already held, as when a notification was replaced, closes
  // nothing.
  if (previous != 0 && previous != serverId) {
    shownByServerId_.remove(previous);
    closeOnServer(previous);
  }
  serverIdByIdentifier_.insert(identifier, serverId);
  shownByServerId_.insert(serverId, notification);
}

void UserNotificationCenter::notificationFailed(const UserNotification& notification,
                                                const QString& errorName) {
  qWarning() << "Notifications: the notification" << notification.identifier << "was not shown:" << errorName;
  // Once no reply for the identifier remains outstanding, its withdrawal mark is cleared.
  if (!repliesOutstanding_.contains(notification.identifier))
    withdrawnWhileOutstanding_.remove(notification.identifier);
  // Marking the server missing makes the next deliver queue the notification and query again.
  if (errorName == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"))
    serverState_ = ServerState::Missing;
}

void UserNotificationCenter::closeOnServer(uint serverId) {
  QDBusMessage call = serverCall(QStringLiteral("CloseNotification"));
  call << serverId;
  // The reply is not awaited; a failure to close is ignored.
  bus_.asyncCall(call);
}

// Servers with "body-markup" read the body as a small HTML subset; the text of
// an article title must not become markup there.
QString UserNotificationCenter::bodyText(const QString& informativeText) const {
  // With markup, "R&D <news>" becomes "R&amp;D &lt;news&gt;"; without markup the text goes
  // unchanged.
  if (!serverReadsMarkup_) return informativeText;
  QString escaped;
  escaped.reserve(informativeText.size());
  for (const QChar character : informativeText) {
    switch (character.unicode()) {
      case '&':
        escaped += QStringLiteral("&amp;");
        break;
      case '<':
        escaped += QStringLiteral("&lt;");
        break;
      case '>':
        escaped += QStringLiteral("&gt;");
        break;
      default:
        escaped += character;
    }
  }
  return escaped;
}

void UserNotificationCenter::handleActionInvoked(uint serverId, const QString& actionKey) {
  // Any other action key, or no delegate, leaves the activation unanswered.
  if (actionKey != kDefaultAction || !delegate_) return;
  const auto shown = shownByServerId_.constFind(serverId);
  if (shown == shownByServerId_.cend()) return;
  // The copy stays valid if the delegate calls removeDelivered, which erases the hash entry the
  // iterator points at.
  const UserNotification notification = *shown;  // the delegate may remove it
  delegate_->didActivate(notification);
}

void UserNotificationCenter::handleNotificationClosed(uint serverId, uint reason) {
  // Every close reason is handled the same.
  Q_UNUSED(reason);
  const auto shown = shownByServerId_.constFind(serverId);
  if (shown == shownByServerId_.cend()) return;
  const QString identifier = shown->identifier;
  shownByServerId_.erase(shown);
  // The identifier's entry is removed only while it still names this server id, so a newer
  // notification under the same identifier keeps its mapping.
  if (serverIdByIdentifier_.value(identifier) == serverId) serverIdByIdentifier_.remove(identifier);
}

}  // namespace tidewell
