#include "cloud/CloudAccountCheck.h"
#include "tests/cloud/CloudTestDevice.h"
#include "tests/cloud/ConvergenceScenario.h"

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

using Snapshot = ConvergenceScenario::Snapshot;

class ConvergenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::shared().setDefaultUseCloudKit(true);
    Settings::shared().setSyncChannelZonePurgeConfirmed(false);
    // The articles here are dated long ago; they are kept for ever.
    Settings::shared().setSyncReadRemovalPeriod(99999);
    Settings::shared().setSyncUnreadRemovalPeriod(99999);
    const QString container = makeTempFolder(QStringLiteral("container"));
    a = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("a")), container, clock);
    b = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("b")), container, clock);
    ASSERT_FALSE(CloudAccountCheck(*a->device).run(true));
  }

  TestClock clock;
  std::unique_ptr<CloudTestDevice> a, b;
};

TEST_F(ConvergenceTest, TwoMachinesEditingThroughFaultsEndInStep) {
  ConvergenceScenario onA(*a->device, 20261212), onB(*b->device, 20261213);
  a->edit([](ManagedObjectContext& context) { ConvergenceScenario::seed(context); });
  onA.sync(false);
  onB.sync(false);
  ASSERT_EQ(ConvergenceScenario::snapshot(a->store()).articles.size(),
            ConvergenceScenario::snapshot(b->store()).articles.size());

  ConvergenceScenario::Expected expected;
  int tick = 0;
  for (int round = 0; round < 10; ++round) {
    for (int edit = 0; edit < 20; ++edit) {
      ++tick;
      onA.randomEdit(QStringLiteral("a-"), ConvergenceScenario::kStart.addSecs(tick), tick, expected);
      ++tick;
      onB.randomEdit(QStringLiteral("b-"), ConvergenceScenario::kStart.addSecs(tick), tick, expected);
    }
    onA.sync(true);
    onB.sync(true);
  }

  onA.clearFaults();
  onB.clearFaults();
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(onA.sync(false).empty());
    EXPECT_TRUE(onB.sync(false).empty());
  }
  onA.sync(false);
  const Snapshot endA = ConvergenceScenario::snapshot(a->store());
  const Snapshot endB = ConvergenceScenario::snapshot(b->store());
  EXPECT_EQ(endA.folders, endB.folders);
  EXPECT_EQ(endA.feeds, endB.feeds);
  EXPECT_EQ(endA.articles, endB.articles);
  EXPECT_EQ(endA.articles.size(),
            size_t(ConvergenceScenario::kPermanentFeeds * ConvergenceScenario::kArticlesPerFeed));
  EXPECT_GT(endA.feeds.size(), size_t(ConvergenceScenario::kPermanentFeeds));
  // No edit is lost: every article holds the state its last edit gave it.
  ASSERT_GT(expected.size(), size_t(20));
  for (const auto& [identifier, state] : expected)
    EXPECT_EQ(endA.articles.at(identifier), state) << identifier.toStdString();
}

}  // namespace
}  // namespace tidewell::test
