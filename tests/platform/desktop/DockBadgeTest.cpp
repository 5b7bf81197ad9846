/*
 * Listens on the D-Bus session bus for the launcher-entry Update signal and checks, for counts and
 * labels given to DockBadge, the count each update carries and whether the badge is shown; without
 * a session bus the test is skipped.
 */
#include <gtest/gtest.h>
#include <QDBusConnection>

#include <functional>

#include "platform/desktop/DockBadge.h"
#include "tests/platform/desktop/LauncherEntryListener.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

TEST(DockBadgeTest, LauncherSeesTheCountOrNoBadge) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no D-Bus session bus";
  const QString connectionName = QStringLiteral("dock-listener");
  // A separate named connection, closed at the end, does the listening.
  QDBusConnection dock = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
  test::LauncherEntryListener listener;
  // Empty service and path match the signal from any sender and object.
  ASSERT_TRUE(dock.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                           QStringLiteral("Update"), &listener, SLOT(update(QString, QVariantMap))));

  struct Case {
    const char* what;
    std::function<void(DockBadge&)> change;
    qint64 count;
    bool visible;
  };
  // A label with digit grouping reads as 1234; zero, an empty label or text that isn't a number
  // hide the badge and send count 0.
  const QList<Case> cases = {
      {"a count", [](DockBadge& badge) { badge.setBadgeCount(42); }, 42, true},
      {"zero", [](DockBadge& badge) { badge.setBadgeCount(0); }, 0, false},
      {"a label with digit grouping", [](DockBadge& badge) { badge.setBadgeText(QStringLiteral("1,234")); },
       1234, true},
      {"an empty label", [](DockBadge& badge) { badge.setBadgeText(QString()); }, 0, false},
      {"a label that is no number", [](DockBadge& badge) { badge.setBadgeText(QStringLiteral("new")); }, 0,
       false},
  };
  DockBadge badge;
  for (const Case& testCase : cases) {
    // Each case waits for one more update than before, then checks the newest.
    const qsizetype before = listener.updates.size();
    testCase.change(badge);
    ASSERT_TRUE(test::waitUntil([&] { return listener.updates.size() > before; })) << testCase.what;
    const auto& update = listener.updates.last();
    EXPECT_EQ(update.applicationUri, QStringLiteral("application://tidewell.desktop"));
    EXPECT_EQ(update.properties.value(QStringLiteral("count")).toLongLong(), testCase.count) << testCase.what;
    EXPECT_EQ(update.properties.value(QStringLiteral("count-visible")).toBool(), testCase.visible)
        << testCase.what;
  }
  QDBusConnection::disconnectFromBus(connectionName);
}

}  // namespace
}  // namespace tidewell
