#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudSync.h"
#include "cloud/MutationResyncAllOperation.h"
#include "platform/objectstore/SqliteConnection.h"
#include "refresh/SyncManager.h"
#include "store/TextFunctions.h"
#include "tests/cloud/CloudTestDevice.h"
#include "tests/cloud/ConvergenceScenario.h"
#include "tests/platform/clouddb/CloudTestServer.h"

#include <QThread>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

using Change = ConvergenceScenario::Change;
using Expected = ConvergenceScenario::Expected;
using Snapshot = ConvergenceScenario::Snapshot;

// Where the machines meet: the container folder of one computer, or a PostgreSQL
// server that machines anywhere share.
enum class Backend { ContainerFolder, PostgreSQL };

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::ContainerFolder ? "ContainerFolder" : "PostgreSQL";
}

// The random edits follow fixed seeds, so that a failure comes again. A longer soak
// shifts them: TIDEWELL_CONVERGENCE_SEED=N runs the N-th set of seeds instead.
quint32 seedShift() {
  return quint32(qEnvironmentVariableIntValue("TIDEWELL_CONVERGENCE_SEED")) * 3;
}

class ConvergenceTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { startAccount(); }

  // Two machines on a fresh account, the first of which put the seed into the cloud
  // and the second downloaded it.
  void startAccount() {
    c.reset();
    onC.reset();
    Settings::shared().setDefaultUseCloudKit(true);
    Settings::shared().setSyncChannelZonePurgeConfirmed(false);
    // The articles here are dated long ago; they are kept for ever.
    Settings::shared().setSyncReadRemovalPeriod(99999);
    Settings::shared().setSyncUnreadRemovalPeriod(99999);
    std::optional<PostgresServerAddress> server;
    if (GetParam() == Backend::PostgreSQL) {
      server = cloudTestServer();
      if (!server) {
        if (!postgresServerProgramsInstalled()) GTEST_SKIP() << kNoTestServer;
        FAIL() << kTestServerNotStarted;
      }
      server = freshTestDatabase(*server);
    }
    server_ = server;
    container_ = makeTempFolder(QStringLiteral("container"));
    a = machine(QStringLiteral("a"));
    b = machine(QStringLiteral("b"));
    ASSERT_FALSE(CloudAccountCheck(*a->device).run(true));
    onA = std::make_unique<ConvergenceScenario>(*a->device, 20261212 + seedShift());
    onB = std::make_unique<ConvergenceScenario>(*b->device, 20261213 + seedShift());
    a->edit([](ManagedObjectContext& context) { ConvergenceScenario::seed(context); });
    onA->sync(false);
    onB->sync(false);
    ASSERT_EQ(ConvergenceScenario::snapshot(b->store()).articles.size(),
              size_t(ConvergenceScenario::kPermanentFeeds * ConvergenceScenario::kArticlesPerFeed));
  }

  // Another machine of the user, with a store of its own on the same account.
  std::unique_ptr<CloudTestDevice> machine(const QString& name) {
    return std::make_unique<CloudTestDevice>(
        makeTempFolder(name), server_ ? makeTempFolder(QStringLiteral("assets-") + name) : container_, clock,
        server_);
  }
  // A third machine that joins now: its first sync brings it everything.
  void join() {
    c = machine(QStringLiteral("c"));
    onC = std::make_unique<ConvergenceScenario>(*c->device, 20261215 + seedShift());
    EXPECT_TRUE(onC->sync(false).empty());
  }

  // Syncs without faults until every machine has had the others' last changes, then
  // checks that they hold the same and that every article holds its last edit's state.
  // The seed's articles are all there unless the case deleted a feed of them.
  void expectInStep(const Expected& expected,
                    size_t articlesAtLeast = ConvergenceScenario::kPermanentFeeds *
                                             ConvergenceScenario::kArticlesPerFeed) {
    std::vector<std::pair<CloudTestDevice*, ConvergenceScenario*>> machines{{a.get(), onA.get()},
                                                                            {b.get(), onB.get()}};
    if (c) machines.emplace_back(c.get(), onC.get());
    for (auto& [device, scenario] : machines) scenario->clearFaults();
    for (int pass = 0; pass < 2; ++pass)
      for (auto& [device, scenario] : machines) EXPECT_TRUE(scenario->sync(false).empty());
    onA->sync(false);
    const Snapshot endA = ConvergenceScenario::snapshot(a->store());
    for (auto& [device, scenario] : machines) {
      const Snapshot end = ConvergenceScenario::snapshot(device->store());
      EXPECT_EQ(differences(endA.folders, end.folders), "");
      EXPECT_EQ(differences(endA.feeds, end.feeds), "");
      EXPECT_EQ(differences(endA.articles, end.articles), "");
      EXPECT_EQ(end.unsentArticles, 0);
    }
    EXPECT_GE(endA.articles.size(), articlesAtLeast);
    std::map<QString, bool> claimed, ended;
    for (const auto& [identifier, claim] : expected) {
      const auto found = endA.articles.find(identifier);
      const auto compare = [&](const QString& field, const std::optional<bool>& value, bool held) {
        if (!value) return;
        claimed[identifier + QLatin1Char(' ') + field] = *value;
        if (found != endA.articles.end()) ended[identifier + QLatin1Char(' ') + field] = held;
      };
      const std::pair<bool, bool> held = found != endA.articles.end() ? found->second : std::pair(false, false);
      compare(QStringLiteral("read"), claim.read, held.first);
      compare(QStringLiteral("starred"), claim.starred, held.second);
    }
    EXPECT_EQ(differences(claimed, ended), "") << "expected on the left, held on the right";
  }

  static QString describe(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }
  static QString describe(const QString& value) { return value; }
  static QString describe(const std::pair<bool, bool>& state) {
    return QStringLiteral("read %1 starred %2").arg(state.first).arg(state.second);
  }
  static QString describe(const ConvergenceScenario::Feed& feed) {
    return QStringLiteral("%1 in %2 read %3").arg(feed.title, feed.folderGuid).arg(feed.readMark);
  }
  // One line for each key whose values differ, or is on one side only.
  template <typename Value>
  static std::string differences(const std::map<QString, Value>& left,
                                 const std::map<QString, Value>& right) {
    QStringList lines;
    for (const auto& [key, value] : left) {
      const auto found = right.find(key);
      if (found == right.end())
        lines << key + QStringLiteral(": ") + describe(value) + QStringLiteral(" | none");
      else if (!(found->second == value))
        lines << key + QStringLiteral(": ") + describe(value) + QStringLiteral(" | ") +
                     describe(found->second);
    }
    for (const auto& [key, value] : right)
      if (!left.count(key)) lines << key + QStringLiteral(": none | ") + describe(value);
    return lines.join(QLatin1Char('\n')).toStdString();
  }

  // Resyncs everything on the machine, as the user's command does before its sync:
  // every feed, folder and change token goes, to come back from the cloud.
  void resyncEverything(CloudTestDevice& device) {
    SyncManager manager{clock, [] { return true; }};
    CloudSync sync(*device.device, manager.syncQueue());
    auto resync =
        std::make_shared<MutationResyncAllOperation>(*device.device, sync, manager, [] { return true; });
    resync->setPerformSync(false);
    manager.serviceQueue().addOperation(resync);
    resync->waitUntilFinished();
    manager.stopAll();
    EXPECT_EQ(ConvergenceScenario::snapshot(device.store()).feeds.size(), 0u);
  }

  TestClock clock;
  std::optional<PostgresServerAddress> server_;
  QString container_;
  std::unique_ptr<CloudTestDevice> a, b, c;
  std::unique_ptr<ConvergenceScenario> onA, onB, onC;
};

INSTANTIATE_TEST_SUITE_P(Backends, ConvergenceTest,
                         ::testing::Values(Backend::ContainerFolder, Backend::PostgreSQL), backendName);

// Edits and syncs of the two machines in a random order, so that one machine often
// syncs several times while the other does not; after every round of edits, syncs
// without faults bring them in step.
TEST_P(ConvergenceTest, TwoMachinesEditingThroughFaultsEndInStep) {
  std::mt19937 order(20261214 + seedShift());
  Expected expected;
  int tick = 0;
  for (int round = 0; round < 4; ++round) {
    for (int step = 0; step < 100; ++step) {
      const bool first = order() % 2;
      ConvergenceScenario& scenario = first ? *onA : *onB;
      if (order() % 8 == 0) {
        scenario.sync(true);
        continue;
      }
      ++tick;
      scenario.randomEdit(first ? QStringLiteral("a-") : QStringLiteral("b-"),
                          ConvergenceScenario::kStart.addSecs(tick), tick, expected);
    }
    expectInStep(expected);
  }
  ASSERT_GT(expected.size(), size_t(20));
  const Snapshot end = ConvergenceScenario::snapshot(a->store());
  EXPECT_GT(end.feeds.size(), size_t(ConvergenceScenario::kPermanentFeeds));
  EXPECT_EQ(end.articles.size(),
            size_t(ConvergenceScenario::kPermanentFeeds * ConvergenceScenario::kArticlesPerFeed));
}

// Orderings that lost a state: a feed's read mark reaching a machine before an
// article's record that another machine changed earlier, a read mark older than
// another machine's later change of the feed, an article counted in step by a
// feed's read mark while its record held a star the machine's later state had not,
// and a zone download the server cut off before it read the folders.
TEST_P(ConvergenceTest, OrderingsOfReadMarksAndArticleRecordsKeepEveryState) {
  const QString feed = QStringLiteral("permanent0");
  const QString article = QStringLiteral("permanent03");
  int tick = 0;
  const auto next = [&tick] { return ConvergenceScenario::kStart.addSecs(++tick); };
  struct Ordering {
    const char* name;
    std::function<void(Expected&)> steps;
    std::pair<bool, bool> articleState;  // read, starred
  };
  const Ordering orderings[] = {
      // First, while A has never taken a star off the article itself.
      {"B stars the article; A reads it offline later, takes B's older record, then marks the feed read",
       [&](Expected& expected) {
         onB->changeArticle(article, Change::Starred, true, next(), expected);
         onB->sync(false);
         onA->changeArticle(article, Change::Read, true, next(), expected);  // A is offline
         ASSERT_FALSE(CloudDownloads(*a->device).downloadZones());           // a push from B's upload
         ASSERT_TRUE(onA->markAllRead(feed, next(), expected));
         onA->sync(false);
         onB->sync(false);
       },
       {true, false}},
      {"a star set on B, then B marks the feed read; A reads the feed's record first",
       [&](Expected& expected) {
         onB->changeArticle(article, Change::Starred, true, next(), expected);
         onB->sync(false);  // the star goes up; on B the article is in step
         ASSERT_TRUE(onB->markAllRead(feed, next(), expected));
         onB->sync(false);  // the feed's read mark goes up
         onA->sync(false);
       },
       {true, true}},
      {"A's unsent star is older than B's read, and B's read mark follows",
       [&](Expected& expected) {
         onA->changeArticle(article, Change::Starred, true, next(), expected);  // A is offline
         onB->changeArticle(article, Change::Read, true, next(), expected);
         onB->sync(false);
         ASSERT_TRUE(onB->markAllRead(feed, next(), expected));
         ASSERT_FALSE(onB->uploadReadMark(feed));
         onA->sync(false);
       },
       {true, false}},
      {"B marks the feed read offline, A renames it later; B's upload meets the later record",
       [&](Expected& expected) {
         ASSERT_TRUE(onB->markAllRead(feed, next(), expected));
         onA->renameFeed(feed, QStringLiteral("Renamed"), next());
         onA->sync(false);
         onB->sync(false);
         onA->sync(false);
       },
       {true, false}},
      {"B marks the feed read offline, A renames it later; B downloads the later record first",
       [&](Expected& expected) {
         ASSERT_TRUE(onB->markAllRead(feed, next(), expected));
         onA->renameFeed(feed, QStringLiteral("Renamed again"), next());
         onA->sync(false);
         ASSERT_FALSE(CloudDownloads(*b->device).downloadZones());  // a push from A's upload
         onB->sync(false);
         onA->sync(false);
       },
       {true, false}},
      {"B adds and renames folders; A's download of the folder zone fails whole, as a partial failure",
       [&](Expected&) {
         onB->addFolder(QStringLiteral("b-added"), 10);
         onB->renameFolder(QStringLiteral("home1"), QStringLiteral("Renamed on B"), next());
         onB->sync(false);
         a->device->container().faultInjector().failNextOperation(CloudOperationKind::FetchRecordZoneChanges,
                                                                  CloudError(CloudError::PartialFailure));
         // The folders were not read: the download says so, and the next one asks again.
         EXPECT_TRUE(CloudDownloads(*a->device).downloadZones());
         onA->sync(false);
         const Snapshot onMachineA = ConvergenceScenario::snapshot(a->store());
         EXPECT_EQ(onMachineA.folders.count(QStringLiteral("b-added")), 1u);
         EXPECT_EQ(onMachineA.folders.at(QStringLiteral("home1")).toStdString(), "Renamed on B");
       },
       {false, false}},
  };
  for (const Ordering& ordering : orderings) {
    Expected expected;
    ordering.steps(expected);
    EXPECT_EQ(ConvergenceScenario::snapshot(a->store()).articles.at(article), ordering.articleState);
    expectInStep(expected);
    EXPECT_EQ(ConvergenceScenario::snapshot(b->store()).articles.at(article), ordering.articleState);
    // The next ordering starts from an unread, unstarred article.
    onA->changeArticle(article, Change::Starred, false, next(), expected);
    onA->changeArticle(article, Change::Read, false, next(), expected);
    onA->sync(false);
    onB->sync(false);
  }
}

// Orderings that lost the read marks of a feed marked read: a machine that joins
// later, and a machine that resyncs everything; and a store that cannot keep the
// feed records a query brought.
TEST_P(ConvergenceTest, LaterMachinesKeepEveryChange) {
  int tick = 1000;
  const auto next = [&tick] { return ConvergenceScenario::kStart.addSecs(++tick); };
  const auto article = [](int feed, int index) {
    return QStringLiteral("permanent%1%2").arg(feed).arg(index);
  };
  const auto stateOn = [](CloudTestDevice& device, const QString& identifier) {
    const Snapshot snapshot = ConvergenceScenario::snapshot(device.store());
    const auto found = snapshot.articles.find(identifier);
    return found == snapshot.articles.end() ? std::pair(false, false) : found->second;
  };
  const auto feedOn = [](CloudTestDevice& device, const QString& guid) {
    const Snapshot snapshot = ConvergenceScenario::snapshot(device.store());
    const auto found = snapshot.feeds.find(guid);
    return found == snapshot.feeds.end() ? std::optional<ConvergenceScenario::Feed>() : found->second;
  };
  const std::pair<bool, bool> readAndStarred{true, true};
  struct Ordering {
    const char* name;
    std::function<void(Expected&)> steps;
  };
  const Ordering orderings[] = {
      {"A marks a feed read and stars one of its articles; C joins later",
       [&](Expected& expected) {
         ASSERT_TRUE(onA->markAllRead(QStringLiteral("permanent0"), next(), expected));
         ASSERT_FALSE(onA->uploadReadMark(QStringLiteral("permanent0")));
         onA->changeArticle(article(0, 4), Change::Starred, true, next(), expected);
         onA->sync(false);
         join();
         for (int index = 0; index < ConvergenceScenario::kArticlesPerFeed; ++index)
           EXPECT_TRUE(stateOn(*c, article(0, index)).first) << index;
         EXPECT_EQ(stateOn(*c, article(0, 4)), readAndStarred);
       }},
      {"A marks a feed read; B resyncs everything",
       [&](Expected& expected) {
         ASSERT_TRUE(onA->markAllRead(QStringLiteral("permanent1"), next(), expected));
         onA->sync(false);
         onB->sync(false);
         resyncEverything(*b);
         EXPECT_TRUE(onB->sync(false).empty());
         for (int index = 0; index < ConvergenceScenario::kArticlesPerFeed; ++index)
           EXPECT_TRUE(stateOn(*b, article(1, index)).first) << index;
       }},
      {"A renames a feed; B's store cannot keep the feed records its query brings",
       [&](Expected&) {
         onA->renameFeed(QStringLiteral("permanent1"), QStringLiteral("Renamed on A"), next());
         onA->sync(false);
         StoreError error;
         std::unique_ptr<SqliteConnection> other =
             SqliteConnection::open(b->stack->storeURL(), SqliteConnection::Mode::ReadWrite, &error);
         ASSERT_TRUE(other);
         ASSERT_FALSE(other->execute(QStringLiteral(
             "CREATE TRIGGER refuse BEFORE UPDATE ON Channel BEGIN SELECT RAISE(ABORT, 'refused'); END")));
         const std::optional<Error> failure = CloudDownloads(*b->device).downloadChannelQuery();
         ASSERT_FALSE(other->execute(QStringLiteral("DROP TRIGGER refuse")));
         ASSERT_TRUE(failure);
         EXPECT_TRUE(failure->localizedDescription.contains(QLatin1String("refused")));
         EXPECT_FALSE(CloudDownloads(*b->device).downloadChannelQuery());
         const std::optional<ConvergenceScenario::Feed> renamed = feedOn(*b, QStringLiteral("permanent1"));
         ASSERT_TRUE(renamed);
         EXPECT_EQ(renamed->title.toStdString(), "Renamed on A");
       }},
  };
  // Each ordering on an account of its own, as the seed left it.
  for (const Ordering& ordering : orderings) {
    SCOPED_TRACE(ordering.name);
    if (&ordering != &orderings[0]) startAccount();
    if (HasFatalFailure()) return;
    Expected expected;
    ordering.steps(expected);
    expectInStep(expected);
  }
}

// Orderings in which a machine's own copy of an article, or a change of one of its
// fields, undid what the user did to another field on another machine: a refresh
// made while the machine could not reach the cloud, a star set before a feed's read
// mark from another machine had arrived, and a reader-mode text that never left.
TEST_P(ConvergenceTest, CopiesAndChangesOfOneFieldLeaveTheOthersAsTheUserLeftThem) {
  int tick = 2000;
  const auto next = [&tick] { return ConvergenceScenario::kStart.addSecs(++tick); };
  const auto article = [](int feed, int index) {
    return QStringLiteral("permanent%1%2").arg(feed).arg(index);
  };
  const auto stateOn = [](CloudTestDevice& device, const QString& identifier) {
    const Snapshot snapshot = ConvergenceScenario::snapshot(device.store());
    const auto found = snapshot.articles.find(identifier);
    return found == snapshot.articles.end() ? std::pair(false, false) : found->second;
  };
  const std::pair<bool, bool> readAndStarred{true, true};
  const auto expectOnBoth = [&](const QString& identifier, const std::pair<bool, bool>& state) {
    EXPECT_EQ(stateOn(*a, identifier), state) << "on A";
    EXPECT_EQ(stateOn(*b, identifier), state) << "on B";
  };
  // A refresh stores its articles under a digest of the feed's guid and theirs.
  const QString fresh = md5Hex(QStringLiteral("permanent1fresh"));
  struct Ordering {
    const char* name;
    std::function<void(Expected&)> steps;
  };
  const Ordering orderings[] = {
      {"A reads and stars an article of a refresh; B, away from the cloud, refreshes the feed too",
       [&](Expected& expected) {
         const QDateTime published = QDateTime::currentDateTimeUtc().addSecs(-3600);
         onA->refresh(QStringLiteral("permanent1"), {{QStringLiteral("fresh"), published, QStringLiteral("Text")}});
         onA->sync(false);
         // The user reads the copy after the refresh made it, on the clock the refresh goes by.
         const QDateTime read = QDateTime::currentDateTimeUtc().addMSecs(1);
         onA->changeArticle(fresh, Change::Read, true, read, expected);
         onA->changeArticle(fresh, Change::Starred, true, read.addMSecs(1), expected);
         while (QDateTime::currentDateTimeUtc() <= read.addMSecs(1)) QThread::msleep(1);
         onA->sync(false);
         onB->refresh(QStringLiteral("permanent1"), {{QStringLiteral("fresh"), published, QStringLiteral("Text")}});
         onB->sync(false);
         onA->sync(false);
         expectOnBoth(fresh, readAndStarred);
       }},
      {"A reads and stars an article; B, away from the cloud, rewrites it with a new text from its feed",
       [&](Expected& expected) {
         onA->changeArticle(article(1, 5), Change::Read, true, next(), expected);
         onA->changeArticle(article(1, 5), Change::Starred, true, next(), expected);
         onA->sync(false);
         onB->refresh(QStringLiteral("permanent1"), {{QStringLiteral("5"), QDateTime::currentDateTimeUtc(),
                                                      QStringLiteral("A new text")}});
         onB->sync(false);
         onA->sync(false);
         expectOnBoth(article(1, 5), readAndStarred);
       }},
      {"B marks a feed read; A stars one of its articles and sends it before B's mark reaches it",
       [&](Expected& expected) {
         ASSERT_TRUE(onB->markAllRead(QStringLiteral("permanent2"), next(), expected));
         ASSERT_FALSE(onB->uploadReadMark(QStringLiteral("permanent2")));
         onA->changeArticle(article(2, 7), Change::Starred, true, next(), expected);
         ASSERT_FALSE(CloudUploads(*a->device).uploadItemStates());
         ASSERT_FALSE(CloudDownloads(*b->device).downloadZones());  // the push of A's star
         onA->sync(false);
         onB->sync(false);
         expectOnBoth(article(2, 7), readAndStarred);
       }},
      {"B marks a feed read; A, away from the cloud, stars one of its articles, and its next sync sends it",
       [&](Expected& expected) {
         ASSERT_TRUE(onB->markAllRead(QStringLiteral("permanent3"), next(), expected));
         onB->sync(false);
         onA->changeArticle(article(3, 7), Change::Starred, true, next(), expected);
         onA->sync(false);
         onB->sync(false);
         expectOnBoth(article(3, 7), readAndStarred);
       }},
      {"B marks a feed read; A, away from the cloud, stars one of its articles, and B's mark reaches it first",
       [&](Expected& expected) {
         ASSERT_TRUE(onB->markAllRead(QStringLiteral("permanent4"), next(), expected));
         onB->sync(false);
         onA->changeArticle(article(4, 7), Change::Starred, true, next(), expected);
         ASSERT_FALSE(CloudDownloads(*a->device).downloadZones());  // the push of B's mark
         onA->sync(false);
         onB->sync(false);
         expectOnBoth(article(4, 7), readAndStarred);
       }},
      {"A keeps a reader-mode text of an article; B gets it with its next sync",
       [&](Expected&) {
         onA->storeReaderText(QStringLiteral("permanent0"), QStringLiteral("3"), QStringLiteral("<p>Reader</p>"));
         onA->sync(false);
         onB->sync(false);
         const auto reader = [&](CloudTestDevice& device) {
           return device.read<QString>([&](ManagedObjectContext& context) {
             const Item* item = MutationManager::fetchItem(article(0, 3), CloudNames::itemZone, &context);
             return item ? item->reader().value_or(QString()) : QString();
           });
         };
         EXPECT_EQ(reader(*b).toStdString(), "<p>Reader</p>");
         EXPECT_EQ(reader(*a).toStdString(), "<p>Reader</p>");
       }},
  };
  // Each ordering on an account of its own, as the seed left it.
  for (const Ordering& ordering : orderings) {
    SCOPED_TRACE(ordering.name);
    if (&ordering != &orderings[0]) startAccount();
    if (HasFatalFailure()) return;
    Expected expected;
    ordering.steps(expected);
    expectInStep(expected);
  }
}

// Two machines change the same feed while apart. Changes of different fields both
// stay: a move on one and a rename on the other end as the moved, renamed feed,
// whichever was later and whichever machine syncs first. Two renames end with the
// later one. A deletion wins over a rename, on both machines: the feed never comes
// back, and never without its articles.
TEST_P(ConvergenceTest, ConflictingOfflineEditsOfAFeedKeepEveryChangeOrTheDeletion) {
  const QString feed = QStringLiteral("permanent2");
  const QString folder = QStringLiteral("home2");
  const QString seedFolder = QStringLiteral("home0");
  const ConvergenceScenario::Feed movedAndRenamed{QStringLiteral("Renamed"), folder, 0};
  int tick = 2000;
  const auto next = [&tick] { return ConvergenceScenario::kStart.addSecs(++tick); };
  // A push that reaches the machine between its edit and its own sync.
  const auto push = [](CloudTestDevice& device) {
    ASSERT_FALSE(CloudDownloads(*device.device).downloadZones());
  };
  struct Ordering {
    const char* name;
    std::function<void()> steps;
    std::optional<ConvergenceScenario::Feed> feedAfter;  // none: deleted
  };
  const Ordering orderings[] = {
      {"A moves, B renames later; A syncs first",
       [&] {
         onA->moveFeed(feed, folder, next());
         onB->renameFeed(feed, QStringLiteral("Renamed"), next());
         onA->sync(false);
         onB->sync(false);
       },
       movedAndRenamed},
      {"A moves, B renames later; B syncs first",
       [&] {
         onA->moveFeed(feed, folder, next());
         onB->renameFeed(feed, QStringLiteral("Renamed"), next());
         onB->sync(false);
         onA->sync(false);
       },
       movedAndRenamed},
      {"B renames, A moves later; B syncs first and A hears of it before its own sync",
       [&] {
         onB->renameFeed(feed, QStringLiteral("Renamed"), next());
         onA->moveFeed(feed, folder, next());
         onB->sync(false);
         push(*a);
         onA->sync(false);
       },
       movedAndRenamed},
      {"A renames, B renames later; B syncs first",
       [&] {
         onA->renameFeed(feed, QStringLiteral("Earlier"), next());
         onB->renameFeed(feed, QStringLiteral("Later"), next());
         onB->sync(false);
         push(*a);
         onA->sync(false);
       },
       ConvergenceScenario::Feed{QStringLiteral("Later"), seedFolder, 0}},
      {"A deletes, B renames later; A syncs first",
       [&] {
         onA->deleteFeed(feed, next());
         onB->renameFeed(feed, QStringLiteral("Renamed"), next());
         onA->sync(false);
         onB->sync(false);
       },
       std::nullopt},
      {"A deletes, B renames later; B syncs first and A hears of it before its own sync",
       [&] {
         onA->deleteFeed(feed, next());
         onB->renameFeed(feed, QStringLiteral("Renamed"), next());
         onB->sync(false);
         push(*a);
         onA->sync(false);
       },
       std::nullopt},
      {"B renames, A deletes later; B syncs first",
       [&] {
         onB->renameFeed(feed, QStringLiteral("Renamed"), next());
         onA->deleteFeed(feed, next());
         onB->sync(false);
         onA->sync(false);
       },
       std::nullopt},
  };
  for (const Ordering& ordering : orderings) {
    SCOPED_TRACE(ordering.name);
    if (&ordering != &orderings[0]) startAccount();
    if (HasFatalFailure()) return;
    ordering.steps();
    const size_t articles = ConvergenceScenario::kArticlesPerFeed *
                            (ConvergenceScenario::kPermanentFeeds - (ordering.feedAfter ? 0 : 1));
    expectInStep({}, articles);
    for (CloudTestDevice* device : {a.get(), b.get()}) {
      const Snapshot end = ConvergenceScenario::snapshot(device->store());
      const auto found = end.feeds.find(feed);
      if (!ordering.feedAfter) {
        EXPECT_EQ(found, end.feeds.end()) << "the deleted feed came back";
        EXPECT_EQ(end.articles.size(), articles);
        continue;
      }
      ASSERT_NE(found, end.feeds.end());
      EXPECT_EQ(describe(found->second).toStdString(), describe(*ordering.feedAfter).toStdString());
      // Every article of the feed is still there.
      EXPECT_EQ(end.articles.size(), articles);
    }
  }
}

}  // namespace
}  // namespace tidewell::test
