#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/runtime/NotificationCenter.h"
#include "store/NotificationNames.h"
#include "store/ViewState.h"

using namespace tidewell;

namespace {

TEST(ViewStateTest, ThemeTakesZeroToFiveAndAlwaysNotifiesWhenAsked) {
  int posted = 0;
  const auto token = NotificationCenter::defaultCenter().addObserver(
      NotificationName::themeChanged, QVariant(), [&](const Notification&) { ++posted; });
  StorageCommon::setTheme(4, true);
  EXPECT_EQ(StorageCommon::theme(), 4u);
  StorageCommon::setTheme(7, true);
  EXPECT_EQ(StorageCommon::theme(), 4u);
  StorageCommon::setTheme(5, false);
  EXPECT_EQ(StorageCommon::theme(), 5u);
  EXPECT_EQ(posted, 2);
  NotificationCenter::defaultCenter().removeObserver(token);
  StorageCommon::setTheme(0, false);
}

// Downloads read the user agent and write the badge counts while the main
// thread changes the selection and the remote configuration replaces texts.
TEST(ViewStateTest, ValuesSurviveReadersAndWritersOnManyThreads) {
  const QString agentBefore = StorageCommon::userAgent();
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &torn] {
      for (int n = 0; n < 2000; ++n) {
        const QString agent = QStringLiteral("agent %1 %2").arg(t).arg(n);
        StorageCommon::setUserAgent(agent);
        StorageCommon::setCustomReaderDomains({agent, agent});
        StorageCommon::setRememberedSource({agent, n % 2 == 0});
        StorageCommon::setUnreadItemsCount(n);
        StorageCommon::setRelativeDateCache(agent);
        const StorageCommon::RememberedSource source = StorageCommon::rememberedSource();
        const QStringList domains = StorageCommon::customReaderDomains();
        if (!source.guid || !StorageCommon::userAgent().startsWith(QLatin1String("agent ")) ||
            domains.size() != 2 || domains.front() != domains.back())
          torn = true;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(torn);
  StorageCommon::setUserAgent(agentBefore);
  StorageCommon::setRememberedSource({});
  EXPECT_EQ(StorageCommon::addressPrefixes(), (QStringList{"https:", "http:", "@", "#"}));
}

}  // namespace
