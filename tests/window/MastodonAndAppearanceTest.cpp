// A Mastodon post downloaded again with its thread over real HTTPS on loopback,
// and the light or dark setting read from a settings portal over real D-Bus.
#include "platform/desktop/AppearanceMonitor.h"
#include "window/MastodonConversationDownload.h"

#include "platform/net/UrlSession.h"
#include "sources/MastodonCommon.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using test::LoopbackHttpServer;

// Builds a status object carrying the fields a Mastodon status has; the id feeds the uri and url,
// and the text is wrapped in a paragraph so the tests can find it by substring in the rendered
// HTML.
QJsonObject post(const QString& id, const QString& text) {
  // Every post shares this one account, so posts differ only by id and text.
  QJsonObject account{{"id", "1"},
                      {"username", "cy"},
                      {"acct", "cy"},
                      {"display_name", "Cy"},
                      {"note", ""},
                      {"url", "https://small.example/@cy"},
                      {"avatar", "https://small.example/a.png"},
                      {"avatar_static", "https://small.example/a.png"},
                      {"header", "https://small.example/h.png"},
                      {"header_static", "https://small.example/h.png"},
                      {"locked", false},
                      {"created_at", "2023-01-01T00:00:00Z"},
                      {"followers_count", 1},
                      {"following_count", 1},
                      {"statuses_count", 1},
                      {"emojis", QJsonArray()}};
  return QJsonObject{{"id", id},
                     {"uri", "https://small.example/users/cy/statuses/" + id},
                     {"url", "https://small.example/@cy/" + id},
                     {"account", account},
                     {"content", "<p>" + text + "</p>"},
                     {"created_at", "2024-05-06T07:08:09Z"},
                     {"emojis", QJsonArray()},
                     {"reblogs_count", 0},
                     {"replies_count", 0},
                     {"favourites_count", 0},
                     {"spoiler_text", ""},
                     {"visibility", "public"},
                     {"media_attachments", QJsonArray()},
                     {"mentions", QJsonArray()},
                     {"tags", QJsonArray()}};
}

// Compact JSON is the reply body the loopback server hands back.
QByteArray json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Runs both download modes against one TLS server that answers the post's own endpoint and its
// context endpoint, then checks that a failing context yields nothing.
TEST(MastodonConversationDownloadTest, storesTheParentOrTheWholeThreadAroundThePost) {
  LoopbackHttpServer server(LoopbackHttpServer::Transport::Tls);
  server.setReply("/api/v1/statuses/300", {200, {}, json(post("300", "The post itself"))});
  // The context lists two ancestors, the grandparent before the parent, and one descendant; the
  // parent-only mode is expected to keep the parent and drop the grandparent.
  server.setReply(
      "/api/v1/statuses/300/context",
      {200,
       {},
       json(QJsonObject{{"ancestors", QJsonArray{post("100", "Grandparent"), post("200", "Parent")}},
                        {"descendants", QJsonArray{post("400", "A reply")}}})});
  UrlSessionConfiguration configuration = UrlSessionConfiguration::ephemeralConfiguration();
  // The session is given the server's test certificate as an extra trusted one; without it the
  // HTTPS requests to loopback would not be trusted.
  configuration.additionalTrustedCertificates = {LoopbackHttpServer::testCertificate()};
  UrlSession session(configuration);
  const QString home = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
  // The callback passed here reports no value at once, whenever it is asked.
  MastodonCommon mastodon(
      home, session, [](auto done) { done(std::nullopt); }, MastodonStatusRenderer("GMT"));

  // true is the parent-only mode; SCOPED_TRACE labels any failure with the mode's menu wording.
  for (const bool onlyParent : {true, false}) {
    SCOPED_TRACE(onlyParent ? "Redownload Post" : "Download Context");
    // The outer optional says whether the completion ran at all, the inner one whether it produced
    // HTML, so waiting on the outer keeps "not yet" apart from "failed".
    std::optional<std::optional<QString>> result;
    MastodonConversationDownload::start(mastodon, session, home, QStringLiteral("300"), onlyParent,
                                        [&result](std::optional<QString> html) { result = html; });
    ASSERT_TRUE(test::waitUntil([&result] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    const QString& html = **result;
    EXPECT_TRUE(html.contains(QStringLiteral("The post itself")));
    EXPECT_TRUE(html.contains(QStringLiteral("Parent")));
    EXPECT_TRUE(html.contains(QStringLiteral("A reply")));
    // Worked case: with onlyParent true, "Grandparent" must be absent; with false, the whole
    // thread is stored and it must be present.
    EXPECT_EQ(html.contains(QStringLiteral("Grandparent")), !onlyParent);
    // The reply must come after the post itself in the stored HTML.
    EXPECT_LT(html.indexOf(QStringLiteral("The post itself")), html.indexOf(QStringLiteral("A reply")));
  }

  // A thread that cannot be read stores nothing.
  server.setReply("/api/v1/statuses/300/context", {500, {}, "oops"});
  // Same double optional: here the completion runs but hands back nullopt, because the context
  // endpoint answers 500.
  std::optional<std::optional<QString>> failed;
  MastodonConversationDownload::start(mastodon, session, home, QStringLiteral("300"), false,
                                      [&failed](std::optional<QString> html) { failed = html; });
  ASSERT_TRUE(test::waitUntil([&failed] { return failed.has_value(); }));
  EXPECT_FALSE(failed->has_value());
}

// A stand-in for the desktop's settings portal.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  // The value Read reports for the colour scheme; the test expects 1 to read as dark and, later, 2
  // as not dark.
  uint scheme = 1;
 public slots:
  // Answers only the appearance group's color-scheme key, and returns that value as a variant
  // inside a variant.
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    // Any other group or key gets an empty variant.
    return QDBusVariant(QVariant());
  }
 signals:
  // Never emitted by the class itself; the test emits it directly, and ExportAllSignals sends it
  // out over D-Bus.
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

TEST(AppearanceMonitorTest, followsThePortalsColorSchemeLive) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  // A second, separately named connection to the same session bus, so the portal is served by a
  // different bus client from the one the monitor uses.
  QDBusConnection portalBus =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
  ASSERT_TRUE(portalBus.isConnected());
  // The process id in the name keeps parallel test runs from claiming the same bus name.
  const QString service =
      QStringLiteral("org.tidewell.test.Portal%1").arg(QCoreApplication::applicationPid());
  FakePortal portal;
  ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(portalBus.registerService(service));

  // The monitor is pointed at the test's service name instead of the desktop's own portal.
  AppearanceMonitor monitor(QDBusConnection::sessionBus(), service);
  // The first read arrives asynchronously, so the test waits until a scheme is known before
  // checking it.
  ASSERT_TRUE(test::waitUntil([&monitor] { return monitor.colorScheme().has_value(); }));
  EXPECT_TRUE(monitor.isDark());

  QSignalSpy changes(&monitor, &AppearanceMonitor::darkChanged);
  // Unlike Read's reply, the change carries the plain value 2u, not wrapped twice.
  emit portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                             QDBusVariant(QVariant::fromValue(2u)));
  ASSERT_TRUE(test::waitUntil([&changes] { return changes.count() == 1; }));
  // darkChanged's first argument is the new dark state, false for scheme 2.
  EXPECT_FALSE(changes.first().first().toBool());
  EXPECT_FALSE(monitor.isDark());
  // Other settings are not the colour scheme.
  emit portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                             QDBusVariant(QVariant::fromValue(1u)));
  // A condition that never holds makes waitUntil run out its full timeout, giving an unwanted
  // darkChanged time to arrive.
  test::waitUntil([] { return false; }, 200);
  EXPECT_EQ(changes.count(), 1);

  // Releases the name and drops the extra connection so nothing lingers on the shared session bus.
  portalBus.unregisterService(service);
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

}  // namespace
}  // namespace tidewell

#include "MastodonAndAppearanceTest.moc"
