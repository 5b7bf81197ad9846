/*
 * Drives UserNotificationCenter against FakeNotificationServer, which FakeSessionService registers
 * on the real session bus, so each call crosses the bus daemon. The tests cover what the center
 * sends for a notification (escaping, hints, actions), how it maps server ids back to its own
 * identifiers for clicks and removals, which thread the calls come from, and what happens with no
 * server. Every check waits with waitUntil, because replies and signals arrive asynchronously.
 */
#include <gtest/gtest.h>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <memory>
#include <thread>

#include "platform/desktop/UserNotificationCenter.h"
#include "tests/platform/desktop/FakeNotificationServer.h"
#include "tests/platform/desktop/FakeSessionService.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

using test::FakeNotificationServer;
using test::waitUntil;

// The one bus name both the fake server and the center's lookup use, so the two meet through the
// daemon.
const QString kServerName = QStringLiteral("org.freedesktop.Notifications");

// Counts activations and lets a test veto presentation through the presents flag.
class RecordingDelegate : public UserNotificationCenterDelegate {
 public:
  bool presents = true;
  QList<UserNotification> activated;

  bool shouldPresent(const UserNotification&) override { return presents; }
  void didActivate(const UserNotification& notification) override { activated.append(notification); }
};

// The body holds an ampersand and a tag so that escaping is visible. userInfo carries the
// identifier as a url so a test can check it never reaches the server.
UserNotification articleNotification(const QString& row) {
  UserNotification notification;
  notification.identifier = QStringLiteral("x-coredata://5A1C/Item/") + row;
  notification.title = QStringLiteral("Daring Feed");
  notification.informativeText = QStringLiteral("Tom & Jerry <b>return</b>");
  notification.userInfo = {{QStringLiteral("url"), notification.identifier}};
  return notification;
}

class UserNotificationCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test here talks over the session bus, so all of them are skipped when none is running.
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no D-Bus session bus";
  }

  // The default capabilities include body-markup and actions, which is what makes the center
  // escape the body and attach the default action.
  void startServer(const QStringList& capabilities = {QStringLiteral("body"), QStringLiteral("body-markup"),
                                                      QStringLiteral("actions")}) {
    server_ = std::make_unique<FakeNotificationServer>(capabilities);
    service_ = std::make_unique<test::FakeSessionService>(server_.get(), kServerName,
                                                          QStringLiteral("/org/freedesktop/Notifications"));
    ASSERT_TRUE(service_->isRegistered());
  }

  void TearDown() override {
    // The service goes first because it exports server_; unregistering the name before the object
    // dies stops any call from reaching a destroyed server.
    service_.reset();
    server_.reset();
  }

  // The shown notification's server id, once the server has it.
  uint waitForRequest(int count) {
    EXPECT_TRUE(waitUntil([&] { return server_->requests.size() >= count; }));
    // count is 1-based. On timeout the EXPECT fails and 0 is returned, an id the fake never
    // assigns.
    return server_->requests.size() >= count ? server_->requests.at(count - 1).assignedId : 0;
  }

  std::unique_ptr<FakeNotificationServer> server_;
  std::unique_ptr<test::FakeSessionService> service_;
  UserNotificationCenter center_;
  RecordingDelegate delegate_;
};

TEST_F(UserNotificationCenterTest, DeliversToTheServerAndReportsTheClick) {
  startServer();
  center_.setDelegate(&delegate_);
  UserNotification notification = articleNotification(QStringLiteral("p7"));
  notification.playsSound = true;
  notification.contentImagePath = QStringLiteral("/tmp/picture one.png");
  center_.deliver(notification);

  const uint serverId = waitForRequest(1);
  const auto& request = server_->requests.first();
  EXPECT_EQ(request.appName, QStringLiteral("Tidewell"));
  EXPECT_EQ(request.summary, QStringLiteral("Daring Feed"));
  // With body-markup advertised, & becomes &amp; and the angle brackets become &lt; and &gt;, so
  // the tag shows as text rather than bold.
  EXPECT_EQ(request.body, QStringLiteral("Tom &amp; Jerry &lt;b&gt;return&lt;/b&gt;"));
  EXPECT_TRUE(request.actions.contains(QStringLiteral("default")));
  EXPECT_EQ(request.hints.value(QStringLiteral("image-path")).toString(),
            QStringLiteral("file:///tmp/picture%20one.png"));
  EXPECT_TRUE(request.hints.contains(QStringLiteral("sound-name")));
  EXPECT_FALSE(request.hints.contains(QStringLiteral("url"))) << "user info stays in the process";
  EXPECT_EQ(center_.authorizationStatus(), UserNotificationCenter::AuthorizationStatus::Authorized);

  // Neither a non-default action key nor an id the center never received may activate anything.
  // Only the third emit should count.
  emit server_->ActionInvoked(serverId, QStringLiteral("other-action"));
  emit server_->ActionInvoked(serverId + 1000, QStringLiteral("default"));
  emit server_->ActionInvoked(serverId, QStringLiteral("default"));
  ASSERT_TRUE(waitUntil([&] { return !delegate_.activated.isEmpty(); }));
  // A predicate that never holds just waits out the limit, giving any stray activation time to
  // arrive before the count is checked.
  waitUntil([] { return false; }, 200);
  ASSERT_EQ(delegate_.activated.size(), 1);
  EXPECT_EQ(delegate_.activated.first().identifier, notification.identifier);
  EXPECT_EQ(delegate_.activated.first().userInfo, notification.userInfo);
}

TEST_F(UserNotificationCenterTest, BodyStaysPlainForServersWithoutMarkup) {
  startServer({QStringLiteral("body"), QStringLiteral("actions")});
  center_.deliver(articleNotification(QStringLiteral("p1")));
  waitForRequest(1);
  EXPECT_EQ(server_->requests.first().body, QStringLiteral("Tom & Jerry <b>return</b>"));
  EXPECT_FALSE(server_->requests.first().hints.contains(QStringLiteral("sound-name")));
  EXPECT_FALSE(server_->requests.first().hints.contains(QStringLiteral("image-path")));
}

TEST_F(UserNotificationCenterTest, RemovingTakesTheNotificationOffTheScreen) {
  startServer();
  center_.setDelegate(&delegate_);
  const UserNotification first = articleNotification(QStringLiteral("p1"));
  // Twice before the server has answered either: the older one goes away.
  center_.deliver(first);
  // The same identifier is delivered twice before either Notify reply arrives. The center cannot
  // replace in place yet, so it sends two requests and closes the first id once it learns it.
  center_.deliver(first);
  const uint olderId = waitForRequest(1);
  const uint newerId = waitForRequest(2);
  ASSERT_TRUE(waitUntil([&] { return server_->closedIds.contains(olderId); }));

  // Again once the server's id is known: the shown one is replaced in place.
  center_.deliver(first);
  // Once the id is known, the delivery passes it as replacesId, and the fake answers with that
  // same id.
  EXPECT_EQ(waitForRequest(3), newerId);
  EXPECT_EQ(server_->requests.at(2).replacesId, newerId);

  center_.removeDelivered(first.identifier);
  ASSERT_TRUE(waitUntil([&] { return server_->closedIds.contains(newerId); }));

  // Removed before the server answered: closed as soon as its id is known.
  const UserNotification second = articleNotification(QStringLiteral("p2"));
  center_.deliver(second);
  // The removal comes before the id is known, so the center must hold it and close the
  // notification when the Notify reply arrives.
  center_.removeDelivered(second.identifier);
  const uint secondId = waitForRequest(4);
  EXPECT_TRUE(waitUntil([&] { return server_->closedIds.contains(secondId); }));

  // A click on a notification that is gone reaches nobody.
  emit server_->ActionInvoked(newerId, QStringLiteral("default"));
  waitUntil([] { return false; }, 200);
  EXPECT_TRUE(delegate_.activated.isEmpty());
}

TEST_F(UserNotificationCenterTest, BackgroundThreadsDeliverAndRemoveThroughTheMainThread) {
  startServer();
  const UserNotification notification = articleNotification(QStringLiteral("p3"));
  // Both calls come from other threads and are joined at once. Reaching the server proves the
  // center forwarded the work to the main thread.
  std::thread worker([&] { center_.deliver(notification); });
  worker.join();
  const uint serverId = waitForRequest(1);
  std::thread remover([&] { center_.removeDelivered(notification.identifier); });
  remover.join();
  EXPECT_TRUE(waitUntil([&] { return server_->closedIds.contains(serverId); }));
}

TEST_F(UserNotificationCenterTest, NotificationsThatShouldNotPresentAreNotShown) {
  startServer();
  delegate_.presents = false;
  center_.setDelegate(&delegate_);
  center_.deliver(articleNotification(QStringLiteral("p4")));
  std::optional<UserNotificationCenter::AuthorizationStatus> status;
  // The authorization callback serves as a sync point: once it has run, a vetoed delivery has had
  // its chance to reach the server.
  center_.requestAuthorization([&](auto answer) { status = answer; });
  ASSERT_TRUE(waitUntil([&] { return status.has_value(); }));
  waitUntil([] { return false; }, 200);
  EXPECT_TRUE(server_->requests.isEmpty());
}

TEST_F(UserNotificationCenterTest, WithoutAServerAuthorizationIsDenied) {
  const QDBusReply<QStringList> activatable =
      QDBusConnection::sessionBus().interface()->activatableServiceNames();
  // A bus that can activate the service would start a real server here, so there would be no "no
  // server" case to test.
  if (activatable.isValid() && activatable.value().contains(kServerName))
    GTEST_SKIP() << "this bus starts a notification server on demand";

  // Before any lookup has been made, the status is NotDetermined rather than Denied.
  EXPECT_EQ(center_.authorizationStatus(), UserNotificationCenter::AuthorizationStatus::NotDetermined);
  center_.deliver(articleNotification(QStringLiteral("p5")));
  std::optional<UserNotificationCenter::AuthorizationStatus> status;
  center_.requestAuthorization([&](auto answer) { status = answer; });
  ASSERT_TRUE(waitUntil([&] { return status.has_value(); }));
  EXPECT_EQ(*status, UserNotificationCenter::AuthorizationStatus::Denied);

  // A server that starts later is found by the next delivery.
  startServer();
  center_.deliver(articleNotification(QStringLiteral("p6")));
  waitForRequest(1);
  EXPECT_EQ(server_->requests.first().summary, QStringLiteral("Daring Feed"));
  // Exactly one request shows that the p5 delivery was dropped, not queued for a later server.
  EXPECT_EQ(server_->requests.size(), 1) << "the delivery made while no server ran is not replayed";
}

}  // namespace
}  // namespace tidewell
